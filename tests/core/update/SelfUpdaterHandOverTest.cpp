/*
 * Plays the hand-over from an updating launcher to its new copy with real processes. The updating
 * side swaps the new build in, makes an event named after its own process id, starts the copy with
 * that id behind --updated-from and waits until the event is set, the copy exits or the time is
 * up. The copy's side is ReportStarted, which sets the event, and FinishAfterUpdate, which waits
 * for the old process to go and then deletes its leftover image. The last test joins the updating
 * side's steps, with the rollback of a copy that does not report.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/Cancellation.h"
#include "core/Errors.h"
#include "core/update/SelfUpdater.h"
#include "platform/ChildProcess.h"
#include "platform/NamedEvent.h"
#include "platform/UserRuntimeDir.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::update;
using orv::platform::ChildProcess;
using orv::platform::NamedEvent;
using orv::tests::ReadFile;
using orv::tests::SandboxHome;
using orv::tests::TempDir;
using orv::tests::WriteFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The two launchers of a hand-over: this test process is the one that updates, and the new copy is
// the test launcher (tests/helpers/TestLauncher.cpp), whose behaviour follows the extra arguments.
class SelfUpdaterHandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_bin);
  }
  // Some tests leave children running on purpose. All are killed before the first wait, and this
  // happens before m_dir, which holds the program some of them run from, is destroyed.
  void TearDown() override {
    for (auto& c : m_children) c.KillTree();
    for (auto& c : m_children) c.WaitForExit(30s);
  }

  std::string LogText() const { return m_log.Text(); }
  std::string Pid() const { return std::to_string(::getpid()); }
  // The pair in front makes sure that the switch is also found when it is not the first argument.
  std::vector<std::string> UpdatedFrom(int pid) const { return {"--state", "Ready", "--updated-from", std::to_string(pid)}; }
  // The new launcher in place at the launcher path.
  void InstallTestLauncher() { fs::copy_file(ORV_TEST_LAUNCHER, m_exe, fs::copy_options::overwrite_existing); }
  // The reference points into a vector, so the next Keep may move the children and leave it
  // dangling. Finish with one child before keeping another.
  ChildProcess& Keep(ChildProcess child) {
    m_children.push_back(std::move(child));
    return m_children.back();
  }
  ChildProcess& StartChild(std::vector<std::string> args) {
    return Keep(ChildProcess::Start(ORV_TEST_CHILD, std::move(args), {}));
  }
  static bool Await(const SelfUpdater::StartedSignal& signal, ChildProcess& process,
                    std::chrono::milliseconds timeout = 30s) {
    return SelfUpdater::AwaitStarted(signal, [&] { return process.HasExited(); }, timeout, CancellationToken());
  }

  // Gives the test a runtime folder of its own, where UserRuntimeDir then leads, so its events do
  // not meet those of a launcher in use.
  SandboxHome m_home;
  TempDir m_dir;
  orv::tests::LogCapture m_log{m_dir / "logs"};
  const fs::path m_bin = m_dir / "bin";
  const fs::path m_exe = m_bin / "OrvandelLauncher";
  const fs::path m_leftover = m_bin / "OrvandelLauncher.old";
  std::vector<ChildProcess> m_children;
};

}  // namespace

// ---- started signal and reporting in ---------------------------------------------------------------

TEST_F(SelfUpdaterHandOverTest, SignalIsSetByReportStartedAndGoesWhenDisposed) {
  const std::string name = SelfUpdater::StartedEventName(::getpid());
  SelfUpdater::StartedSignal signal(::getpid());
  EXPECT_FALSE(signal.IsSet());

  SelfUpdater::ReportStarted({"--updated-from", "not-a-pid", "--updated-from", Pid()});  // the first one counts
  EXPECT_FALSE(signal.IsSet());
  SelfUpdater::ReportStarted(UpdatedFrom(::getpid()));
  EXPECT_TRUE(signal.IsSet());

  // A second signal under the same name opens the same event, with its state.
  SelfUpdater::StartedSignal again(::getpid());
  EXPECT_TRUE(again.IsSet());
  again.Dispose();
  signal.Dispose();
  EXPECT_FALSE(signal.IsSet());
  // With both signals disposed the name is free again, so a later launcher that gets the same
  // process id does not find an event that is already set.
  EXPECT_FALSE(NamedEvent::Open(name));
  EXPECT_EQ(LogText(), "");
}

TEST_F(SelfUpdaterHandOverTest, ReportStartedWithoutAnEventCreatesNone) {
  // A launcher started by an install or adoption: nobody made an event.
  SelfUpdater::ReportStarted(UpdatedFrom(424242));
  EXPECT_FALSE(NamedEvent::Open(SelfUpdater::StartedEventName(424242)));
  // A switch without a value names no process, so there is nothing to report and nothing to warn
  // about.
  SelfUpdater::ReportStarted({"--updated-from"});
  EXPECT_EQ(LogText(), "");
}

TEST_F(SelfUpdaterHandOverTest, ReportStartedFailureIsAWarning) {
  fs::path folder = orv::platform::UserRuntimeDir();
  ASSERT_EQ(folder, m_home.RuntimeDir() / "Orvandel");
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);  // a folder others may enter is refused
  // The refusal must not come out as an exception, which would fail the test here; it shows only
  // in the log.
  SelfUpdater::ReportStarted(UpdatedFrom(::getpid()));
  ::chmod(folder.c_str(), 0700);
  EXPECT_NE(LogText().find("WARN  report started: "), std::string::npos) << LogText();
}

// ---- relaunch and the wait for the new copy --------------------------------------------------------

TEST_F(SelfUpdaterHandOverTest, RelaunchStartsTheLauncherInItsFolderWithTheSwitchFirst) {
  InstallTestLauncher();
  const fs::path report = m_dir / "args.txt";
  auto& process = Keep(SelfUpdater::Relaunch(m_exe, {"args", report.string(), "two words", "quote\"d", ""}));
  ASSERT_TRUE(process.WaitForExit(30s));
  EXPECT_EQ(process.ExitCode(), 0);
  using namespace std::string_literals;
  // The report holds the working folder, a line end and then every argument followed by a zero
  // byte, which keeps blanks and quotes apart from the separators. The two zero bytes at the end
  // close the quoted argument and the empty one after it. The s suffix is needed because a plain
  // literal would be cut at its first zero byte.
  EXPECT_EQ(ReadFile(report), m_bin.string() + "\n" + "--updated-from\0"s + Pid() + "\0args\0"s + report.string() +
                                  "\0two words\0quote\"d\0\0"s);

  // A start that fails is thrown to the caller, which could not tell it from a copy that started
  // and ended at once if it were given a process.
  EXPECT_THROW(SelfUpdater::Relaunch(m_bin / "missing"), IoException);
  WriteFile(m_bin / "plain", "#!/bin/sh\n");  // not executable
  EXPECT_THROW(SelfUpdater::Relaunch(m_bin / "plain"), IoException);
}

TEST_F(SelfUpdaterHandOverTest, AwaitStartedTellsReportedFromExitedAndSilent) {
  InstallTestLauncher();
  struct Case {
    std::vector<std::string> mode;
    bool reported;
    std::optional<int> exitCode;  // once the wait is over
  };
  const Case cases[] = {
      {{"report"}, true, std::nullopt},  // reports in and runs on
      {{"report-exit"}, true, 0},        // reports in and exits at once
      {{"exit", "3"}, false, 3},         // ends without reporting
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.front());
    // Must exist before the copy starts, because ReportStarted sets an event but does not create
    // one. It is made anew for each case, since an event still set by "report-exit" would make the
    // "exit" case look reported.
    SelfUpdater::StartedSignal signal(::getpid());
    auto& process = Keep(SelfUpdater::Relaunch(m_exe, c.mode));
    // Generous: an exited copy ends the wait long before this.
    EXPECT_EQ(Await(signal, process, 60s), c.reported);
    if (c.exitCode) {
      ASSERT_TRUE(process.WaitForExit(30s));
      EXPECT_EQ(process.ExitCode(), c.exitCode);
    }
  }
}

TEST_F(SelfUpdaterHandOverTest, AwaitStartedTakesALastLookAfterTheExit) {
  SelfUpdater::StartedSignal signal(::getpid());
  int looks = 0;
  // Stands for a copy that reports and exits between two looks at the event: the question whether
  // it has exited sets the event and then answers yes. AwaitStarted returns true only if it looks
  // at the event once more after that answer.
  auto setThenExit = [&] {
    ++looks;
    SelfUpdater::ReportStarted(UpdatedFrom(::getpid()));
    return true;
  };
  EXPECT_TRUE(SelfUpdater::AwaitStarted(signal, setThenExit, 30s, CancellationToken()));
  EXPECT_EQ(looks, 1);
}

TEST_F(SelfUpdaterHandOverTest, AwaitStartedEndsAtTheTimeOutOrOnCancellation) {
  InstallTestLauncher();
  SelfUpdater::StartedSignal signal(::getpid());
  auto& silent = Keep(SelfUpdater::Relaunch(m_exe, {"hang"}));
  // The time-out ends only the wait. The copy runs on, and ending it is left to the caller.
  EXPECT_FALSE(Await(signal, silent, 300ms));
  EXPECT_FALSE(silent.HasExited());

  CancellationSource cancel;
  cancel.CancelAfter(200ms);
  // Cancellation throws instead of returning false, so a caller can tell it from a silent copy and
  // does not roll back a good build by mistake. The 60 seconds are far beyond the 200 ms, so the
  // time-out cannot end this wait first.
  EXPECT_THROW(SelfUpdater::AwaitStarted(signal, [&] { return silent.HasExited(); }, 60s, cancel.Token()),
               OperationCanceledException);
}

// ---- the new launcher's clean-up -------------------------------------------------------------------

TEST_F(SelfUpdaterHandOverTest, FinishAfterUpdateClearsLeftoversOnlyOnceThePreviousLauncherIsGone) {
  WriteFile(m_leftover, "previous image");

  SelfUpdater::FinishAfterUpdate({"--render-preview", "x.png"}, m_exe);  // no switch: nothing at all
  EXPECT_TRUE(fs::exists(m_leftover));

  auto& previous = StartChild({"sleep", "60"});
  // After 200 ms the child is still alive, and the file must stay because it stands for the image
  // the previous launcher runs from.
  SelfUpdater::FinishAfterUpdate(UpdatedFrom(previous.Id()), m_exe, 200ms);  // still running: kept
  EXPECT_TRUE(fs::exists(m_leftover));

  // It exits during the wait.
  std::thread finish([&] { SelfUpdater::FinishAfterUpdate(UpdatedFrom(previous.Id()), m_exe, 60s); });
  // It does not matter whether the thread is already waiting: a process that is gone by then lets
  // the clean-up go on as well.
  previous.KillTree();
  finish.join();
  EXPECT_FALSE(fs::exists(m_leftover));

  // It had exited before the wait began.
  WriteFile(m_leftover, "previous image");
  int gone = previous.Id();
  ASSERT_TRUE(previous.WaitForExit(30s));
  // The child has been waited for, so its id no longer names it. That must count as gone, without
  // a warning, and not as a failed wait.
  SelfUpdater::FinishAfterUpdate(UpdatedFrom(gone), m_exe, 60s);
  EXPECT_FALSE(fs::exists(m_leftover));
  EXPECT_EQ(LogText(), "");
}

TEST_F(SelfUpdaterHandOverTest, FinishAfterUpdateThatCannotWaitStillClearsButCancelledDoesNot) {
  WriteFile(m_leftover, "previous image");
  // Process id 0 names no launcher that could be waited for, so the wait fails with a warning and
  // the clean-up goes on without it.
  SelfUpdater::FinishAfterUpdate({"--updated-from", "0"}, m_exe);
  EXPECT_NE(LogText().find("WARN  wait for previous launcher: "), std::string::npos) << LogText();
  EXPECT_FALSE(fs::exists(m_leftover));

  WriteFile(m_leftover, "previous image");
  auto& previous = StartChild({"sleep", "60"});
  CancellationSource cancel;
  cancel.CancelAfter(200ms);
  // Unlike AwaitStarted this returns normally when cancelled. The previous launcher still runs, so
  // its image is left in place.
  SelfUpdater::FinishAfterUpdate(UpdatedFrom(previous.Id()), m_exe, 60s, cancel.Token());
  EXPECT_TRUE(fs::exists(m_leftover));
}

// ---- the whole hand-over, as the updating launcher takes its steps ---------------------------------

TEST_F(SelfUpdaterHandOverTest, NewCopyThatReportsInTakesOverAndOneThatDoesNotIsRolledBack) {
  const std::string oldImage = "the running launcher";
  const fs::path staged = m_dir / "staging" / "launcher-object";
  const fs::path meta = m_dir / ".orv";
  fs::create_directories(staged.parent_path());

  struct Case {
    std::vector<std::string> mode;
    bool takesOver;
  };
  for (const Case& c : {Case{{"report"}, true}, Case{{"exit", "3"}, false}}) {
    SCOPED_TRACE(c.mode.front());
    fs::remove(m_exe);  // a new launcher of the case before may still run from it
    // Makes a new file because the old one was removed first: Linux refuses to open the file of a
    // running program for writing.
    WriteFile(m_exe, oldImage);
    // Objects arrive without execute permission; the swap must give it.
    fs::copy_file(ORV_TEST_LAUNCHER, staged, fs::copy_options::overwrite_existing);
    fs::permissions(staged, fs::perms(0644));

    // The result keeps both paths: Exe is the one to start, and Old holds the previous image that
    // Undo puts back.
    auto swap = SelfUpdater::Swap(staged, m_exe);
    SelfUpdater::StartedSignal signal(::getpid());
    auto& process = Keep(SelfUpdater::Relaunch(swap.Exe, c.mode));
    bool reported = Await(signal, process);
    EXPECT_EQ(reported, c.takesOver);
    if (!reported) {
      // A copy that did not report may still be running, so it is ended before its file is
      // replaced. In the "exit" case it has already gone, and the kill must leave its exit code at
      // 3, which is checked below.
      process.KillTree();
      EXPECT_TRUE(process.WaitForExit(30s));
      SelfUpdater::Undo(swap);
      // Rejected in capitals and asked for in lower case below, so the case of the hash must not
      // matter.
      SelfUpdater::Reject(meta, "ABC123");
    }
    // The next case uses the same process id and so the same event name; a set event left over
    // would count as its report.
    signal.Dispose();

    if (c.takesOver) {
      EXPECT_EQ(ReadFile(m_exe), ReadFile(ORV_TEST_LAUNCHER));
      // The old image outlives the swap, since Undo needs it until the new copy has reported.
      EXPECT_EQ(ReadFile(swap.Old), oldImage);
    } else {
      EXPECT_EQ(process.ExitCode(), 3);
      EXPECT_EQ(ReadFile(m_exe), oldImage);
      EXPECT_FALSE(fs::exists(swap.Old));
      EXPECT_TRUE(SelfUpdater::WasRejected(meta, "abc123"));
    }
    // Removes the old image that the first case leaves, so that the second swap starts without it.
    SelfUpdater::DeleteLeftovers(m_exe);
  }
}
