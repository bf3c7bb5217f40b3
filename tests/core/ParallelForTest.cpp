/*
 * Checks that ParallelFor runs each index once, keeps to its degree, and stops early on a failure
 * or on the caller's cancellation. The bodies run on several threads and record what they see in
 * atomics, which the test reads after the loop has returned or thrown.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "core/Errors.h"
#include "core/ParallelFor.h"

using namespace orv::launcher::core;
using namespace std::chrono_literals;

TEST(ParallelFor, RunsEveryItemOnceWithinTheDegree) {
  std::vector<std::atomic<int>> seen(200);
  std::atomic<int> running{0}, peak{0};
  ParallelFor(seen.size(), 3, {}, [&](size_t i, const CancellationToken&) {
    int now = ++running;
    int old = peak.load();
    // Raises the peak without a lock: a failed exchange reloads old, and the loop ends once
    // another thread has stored a value at least as high.
    while (now > old && !peak.compare_exchange_weak(old, now)) {
    }
    std::this_thread::sleep_for(100us);
    ++seen[i];
    --running;
  });
  for (auto& s : seen) EXPECT_EQ(s.load(), 1);
  EXPECT_LE(peak.load(), 3);
  EXPECT_GE(peak.load(), 1);
}

TEST(ParallelFor, FirstRealFailureWinsOverTheCancellationsItCauses) {
  std::atomic<int> started{0};
  try {
    ParallelFor(100, 4, {}, [&](size_t i, const CancellationToken& t) {
      ++started;
      if (i == 2) throw std::runtime_error("object 2 failed");
      // The other workers wait here until the failure of item 2 cancels their token, then throw as
      // well. The caller must still get the runtime_error and not one of these.
      if (t.WaitFor(5s)) throw OperationCanceledException();
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "object 2 failed");
  }
  EXPECT_LT(started.load(), 100);  // no further items after the failure
}

TEST(ParallelFor, CallersCancellationEndsTheLoop) {
  CancellationSource caller;
  std::atomic<int> started{0};
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    caller.Cancel();
  });
  // No body throws here; the exception has to come from the loop itself noticing the caller's
  // token.
  EXPECT_THROW(ParallelFor(1000, 2, caller.Token(),
                           [&](size_t, const CancellationToken& t) {
                             ++started;
                             t.WaitFor(1ms);
                           }),
               OperationCanceledException);
  canceller.join();
  EXPECT_LT(started.load(), 1000);
}

TEST(ParallelFor, EmptyLoopAndDegreeBelowOne) {
  int calls = 0;
  ParallelFor(0, 4, {}, [&](size_t, const CancellationToken&) { ++calls; });
  // A degree of 0 still runs all 3 items, and the empty loop above adds none.
  ParallelFor(3, 0, {}, [&](size_t, const CancellationToken&) { ++calls; });
  EXPECT_EQ(calls, 3);
}
