/*
 * Sets several owners of one named mutex against each other, within one process and across two.
 * Construction tries to take the mutex at once, AcquireWhenFree keeps waiting in the background,
 * and Dispose ends both ownership and wait. Ownership gained by waiting arrives later, so those
 * checks poll with Eventually.
 */
#include "app/services/SingleInstance.h"

#include <sys/wait.h>

#include <QProcess>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/Eventually.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

namespace {

using orv::launcher::services::SingleInstance;
using orv::tests::Eventually;
using orv::tests::SandboxHome;

TEST(SingleInstance, FirstOwnsSecondDoesNotUntilTheFirstIsDisposed) {
  SandboxHome home;
  SingleInstance first;
  SingleInstance second;
  EXPECT_TRUE(first.Owned());
  EXPECT_FALSE(second.Owned());
  // Must return while the mutex is still held: this same thread disposes the holder further down.
  second.AcquireWhenFree();
  EXPECT_FALSE(second.Owned());
  first.Dispose();
  EXPECT_FALSE(first.Owned());
  EXPECT_TRUE(Eventually([&] { return second.Owned(); }));
  SingleInstance third;
  EXPECT_FALSE(third.Owned()) << "the waiter holds the mutex once it got it";
}

TEST(SingleInstance, DisposeEndsTheWaitWithoutOwning) {
  SandboxHome home;
  SingleInstance holder;
  auto waiter = std::make_unique<SingleInstance>();
  waiter->AcquireWhenFree();
  waiter->Dispose();  // returns only once the background thread has ended
  EXPECT_FALSE(waiter->Owned());
  holder.Dispose();
  waiter.reset();
  // The temporary tries the mutex on construction and would fail if the waiter had taken it when
  // holder let go.
  EXPECT_TRUE(SingleInstance().Owned()) << "the disposed waiter took nothing";
}

// A launcher that dies holding the mutex leaves it abandoned; the waiting one takes it.
TEST(SingleInstance, TakesTheMutexOfAHolderThatWasKilled) {
  SandboxHome home;
  orv::tests::TempDir dir;
  QProcess holder;
  holder.start(QStringLiteral(ORV_TEST_CHILD),
               {QStringLiteral("mutex"), QString::fromLatin1(SingleInstance::MutexName),
                QString::fromStdString((dir / "took").string())});
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(dir / "took"); }));
  ASSERT_EQ(orv::tests::ReadFile(dir / "took"), "1");
  SingleInstance waiting;
  ASSERT_FALSE(waiting.Owned());
  waiting.AcquireWhenFree();
  // On Linux this sends SIGKILL, so the child cannot release the mutex itself.
  holder.kill();
  ASSERT_TRUE(holder.waitForFinished(30000));
  EXPECT_TRUE(Eventually([&] { return waiting.Owned(); }));
}

}  // namespace
