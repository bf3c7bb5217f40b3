#pragma once
// A bounded parallel loop for the engine's hashing and downloads: at most `degree` items at once on
// worker threads, items started in index order. The first failure cancels the loop's token (so the
// items in flight can stop early), no further item starts, and once the running items have ended the
// failure is rethrown: the first real error, in preference to the cancellations it caused.
#include <cstddef>
#include <functional>

#include "core/Cancellation.h"

namespace orv::launcher::core {

// `body` receives the index and the loop's token (linked to `token`). Cancelling `token` stops the
// loop the same way and ends it with OperationCanceledException.
void ParallelFor(std::size_t count, int degree, const CancellationToken& token,
                 const std::function<void(std::size_t index, const CancellationToken& loopToken)>& body);

}  // namespace orv::launcher::core
