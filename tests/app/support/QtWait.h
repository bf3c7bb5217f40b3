#pragma once
// Runs the Qt event loop until a condition holds or a generous limit passes, so tests of asynchronous
// view-model work wait for what they check and never for a fixed time.
#include <chrono>
#include <functional>

namespace orv::launcher::tests {

// True when `done` held before `limit` passed; events are processed meanwhile.
bool ProcessEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(30));

// Processes events for `span` (for checks that something does not happen).
void ProcessEventsFor(std::chrono::milliseconds span);

}  // namespace orv::launcher::tests
