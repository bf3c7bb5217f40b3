/*
 * Workers draw indexes from one shared atomic counter, so a slow item holds up only the thread
 * that runs it. A failure is stored under the mutex and cancels the linked source, which keeps the
 * workers from drawing again. The caller looks at the stored failures only after joining the pool.
 */
#include "core/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Errors.h"

namespace orv::launcher::core {

void ParallelFor(std::size_t count, int degree, const CancellationToken& token,
                 const std::function<void(std::size_t, const CancellationToken&)>& body) {
  token.ThrowIfCancellationRequested();
  if (count == 0) return;
  CancellationSource loop(token);
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::exception_ptr firstError;     // the first failure that is not a cancellation
  std::exception_ptr firstCancel;    // the first cancellation, used when nothing else failed

  auto worker = [&] {
    const CancellationToken loopToken = loop.Token();
    while (!loopToken.IsCancellationRequested()) {
      // The counter may pass count, by one for each worker that finds nothing left; such an index
      // never reaches the body.
      std::size_t index = next.fetch_add(1);
      if (index >= count) return;
      try {
        body(index, loopToken);
      } catch (const OperationCanceledException&) {
        std::lock_guard lock(mutex);
        if (!firstCancel) firstCancel = std::current_exception();
        loop.Cancel();
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!firstError) firstError = std::current_exception();
        loop.Cancel();
      }
    }
  };

  // Three items with a degree of 8 give 3 threads, two in the pool and the caller; a degree of 0
  // or less counts as 1.
  std::size_t threads = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(1, degree)));
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (std::size_t i = 1; i < threads; ++i) pool.emplace_back(worker);
  worker();  // the calling thread takes a share too
  for (auto& t : pool) t.join();

  if (firstError) std::rethrow_exception(firstError);
  // The caller's token can be cancelled without the body throwing; items may then be undone, so
  // the loop must not end as a success.
  if (firstCancel || token.IsCancellationRequested()) {
    if (firstCancel) std::rethrow_exception(firstCancel);
    throw OperationCanceledException();
  }
}

}  // namespace orv::launcher::core
