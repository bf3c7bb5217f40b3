/*
 * Covers cancellation sources, the tokens they hand out, callbacks registered on tokens, linked
 * sources and deadlines. WaitFor answers true when cancellation arrived and false when the time
 * ran out, and the timing tests rest on that difference.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/Cancellation.h"
#include "core/Errors.h"

using namespace orv::launcher::core;
using namespace std::chrono_literals;

TEST(Cancellation, DefaultTokenNeverCancels) {
  CancellationToken none;
  EXPECT_FALSE(none.CanBeCanceled());
  EXPECT_FALSE(none.IsCancellationRequested());
  EXPECT_NO_THROW(none.ThrowIfCancellationRequested());
  EXPECT_FALSE(none.WaitFor(1ms));
}

TEST(Cancellation, CallbacksRunOnceAndLateRegistrationRunsAtOnce) {
  CancellationSource source;
  int calls = 0;
  auto reg = source.Token().Register([&] { ++calls; });
  source.Cancel();
  source.Cancel();
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(source.Token().ThrowIfCancellationRequested(), OperationCanceledException);
  // The source is already cancelled, so the callback runs inside Register and the count is 2 with
  // no further Cancel.
  auto late = source.Token().Register([&] { ++calls; });
  EXPECT_EQ(calls, 2);
}

TEST(Cancellation, DroppedRegistrationIsNotCalled) {
  CancellationSource source;
  // The registration lives only in the inner block; its destructor takes the callback off before
  // Cancel.
  bool called = false;
  { auto reg = source.Token().Register([&] { called = true; }); }
  source.Cancel();
  EXPECT_FALSE(called);
}

TEST(Cancellation, LinkedSourceFollowsParentButNotTheOtherWay) {
  CancellationSource parent;
  CancellationSource child(parent.Token());
  CancellationSource other(parent.Token());
  child.Cancel();
  EXPECT_FALSE(parent.IsCancellationRequested());
  EXPECT_FALSE(other.IsCancellationRequested());
  parent.Cancel();
  EXPECT_TRUE(other.IsCancellationRequested());
}

TEST(Cancellation, TimeoutIsToldApartFromTheCallersCancellation) {
  CancellationSource caller;
  CancellationSource attempt(caller.Token());
  attempt.CancelAfter(30ms);
  // 5 s is only an upper bound: true means the 30 ms deadline ended the wait.
  EXPECT_TRUE(attempt.Token().WaitFor(5s));
  EXPECT_TRUE(attempt.IsCancellationRequested());
  EXPECT_FALSE(caller.IsCancellationRequested());  // a time-out, not the caller
}

TEST(Cancellation, WaitForWakesPromptlyOnCancelFromAnotherThread) {
  CancellationSource source;
  auto start = std::chrono::steady_clock::now();
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    source.Cancel();
  });
  EXPECT_TRUE(source.Token().WaitFor(10s));
  t.join();
  // Well below the 10 s limit of WaitFor, so a wait that only noticed the cancel at its end would
  // fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Cancellation, SourceDestroyedBeforeItsDeadlineIsHarmless) {
  { CancellationSource s; s.CancelAfter(10ms); }
  // This wait runs past the 10 ms deadline of the destroyed source, so a deadline left behind
  // would come due during it.
  CancellationSource later;
  later.CancelAfter(20ms);
  EXPECT_TRUE(later.Token().WaitFor(5s));
}
