#include <QCoroTimer>
#include <gtest/gtest.h>

#include <chrono>

#include "app/viewmodels/Command.h"
#include "tests/app/support/QtWait.h"

using namespace orv::launcher::viewmodels;
using orv::launcher::tests::ProcessEventsUntil;

namespace {
QCoro::Task<> WaitThenCount(int* runs) {
  co_await QCoro::sleepFor(std::chrono::milliseconds(20));
  ++*runs;
}
}  // namespace

// An asynchronous command refuses a second execution while the first runs, and is usable again after.
TEST(AsyncCommand, OneExecutionAtATime) {
  int runs = 0;
  AsyncCommand command([&runs](QVariant) { return WaitThenCount(&runs); }, nullptr);
  command.execute();
  EXPECT_FALSE(command.canExecute());
  command.execute();
  ASSERT_TRUE(ProcessEventsUntil([&] { return command.canExecute(); }));
  EXPECT_EQ(runs, 1);
  command.execute();
  ASSERT_TRUE(ProcessEventsUntil([&] { return runs == 2 && command.canExecute(); }));
}
