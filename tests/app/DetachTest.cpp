/*
 * Checks that a coroutine handed to Detach still gets its failure logged though nobody awaits it.
 * One task fails on a pool thread, the other on the event loop after a timer; the test processes
 * events until both messages reach the captured log.
 */
#include "app/services/Detach.h"

#include <QCoroTimer>
#include <QtConcurrent>
#include <QCoroFuture>
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/Errors.h"
#include "tests/app/support/QtWait.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using orv::launcher::services::Detach;
using orv::launcher::tests::ProcessEventsUntil;

QCoro::Task<> FailsOnTheThreadPool(bool* ran) {
  // The exception is rethrown here by co_await, so `ran` stays false.
  co_await QtConcurrent::run([] { throw orv::launcher::core::IoException(orv::launcher::core::IoErrorKind::Other, "disk gone"); });
  *ran = true;
}

QCoro::Task<> FailsAfterAWait(bool* reached) {
  // Suspends the task, so the throw happens after Detach has returned.
  co_await QCoro::sleepFor(1ms);
  *reached = true;
  throw std::runtime_error("late failure");
}

// A task started without awaiting that fails is logged as "unobserved task" with the core's own
// exception, and the application carries on.
TEST(Detach, AFailureNobodyAwaitsIsLoggedAndTheApplicationCarriesOn) {
  orv::tests::TempDir logs;
  orv::tests::LogCapture log(logs.Path());
  bool ranOn = false, reached = false;
  Detach(FailsOnTheThreadPool(&ranOn));
  Detach(FailsAfterAWait(&reached));
  // Waits for both texts, as either failure may come first; the tasks write to this test's local
  // flags.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    const std::string text = log.Text();
    return text.find("late failure") != std::string::npos && text.find("disk gone") != std::string::npos;
  }));
  const std::string text = log.Text();
  EXPECT_NE(text.find(" ERROR unobserved task: orv::launcher::core::IoException: disk gone"), std::string::npos) << text;
  EXPECT_NE(text.find(" ERROR unobserved task: std::runtime_error: late failure"), std::string::npos) << text;
  EXPECT_FALSE(ranOn);
  EXPECT_TRUE(reached);
}

}  // namespace
