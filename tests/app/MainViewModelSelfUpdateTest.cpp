// The launcher's self-update inside an update run, with real processes: a newer build published on the
// test mirrors is swapped in and started, and either reports in (this launcher ends) or is undone.
#include <QWindow>
#include <unistd.h>

#include "app/App.h"
#include "core/update/SelfUpdater.h"
#include "tests/app/MainViewModelFixture.h"

namespace orv::launcher::tests {
namespace {

using orv::tests::ReadFile;
using orv::tests::WriteFile;
namespace SelfUpdater = core::update::SelfUpdater;

// Each test starts with game 1.0 published and a shown window registered as the main window, so a
// test can watch the hand-over hide it and, after a roll-back, show it again.
class MainViewModelSelfUpdateTest : public MainViewModelFixture {
 protected:
  MainViewModelSelfUpdateTest() {
    Publish("1.0");
    m_window.show();
    App::SetMainWindow(&m_window);
  }
  // The window is a member of this object, so the app's pointer to it is cleared before the member
  // is destroyed.
  ~MainViewModelSelfUpdateTest() override { App::SetMainWindow(nullptr); }

  // A launcher build that runs the test launcher with `mode` after the hand-over arguments.
  std::string Build(const std::string& mode) const {
    // exec replaces the shell, so the started process becomes the test launcher itself and its
    // exit code reaches the starter unchanged. The mode follows "$@", so it is the last argument.
    return "#!/bin/sh\nexec '" + std::string(ORV_TEST_LAUNCHER) + "' \"$@\" " + mode + "\n";
  }
  // The version label is 1.0.8 on every call and only the bytes differ, so tests tell builds apart
  // by hash. A minLauncher of 1.0.8 makes the update mandatory.
  void PublishLauncher(const std::string& build, std::optional<std::string> minLauncher = std::nullopt) {
    m_channel.Builder.AddLauncher(&core::protocol::ChannelPointer::LauncherLinux, "1.0.8", build);
    m_channel.Builder.Pointer().MinLauncher = std::move(minLauncher);
    // Successive cases in one test publish again, each under a higher Seq than the one before.
    m_channel.Builder.Pointer().Seq += 1;
    m_channel.Serve(m_channel.Builder.Publish());
  }
  // Counts the requests on both mirrors whose path contains the published build's SHA-256. Without
  // a launcher in the pointer there is no hash to look for and the count is 0.
  std::size_t LauncherRequests() {
    std::size_t n = 0;
    const auto ref = m_channel.Builder.Pointer().LauncherLinux;
    if (!ref) return 0;
    const std::string sha = *ref->Sha256;
    for (const auto& r : m_channel.A.Requests()) n += r.Path.find(sha) != std::string::npos ? 1 : 0;
    for (const auto& r : m_channel.B.Requests()) n += r.Path.find(sha) != std::string::npos ? 1 : 0;
    return n;
  }
  // Gives the recorded hash, or an empty string when no build has been rejected.
  std::string Rejected() const {
    const fs::path file = m_layout.Meta() / std::string(SelfUpdater::RejectedFile);
    return fs::exists(file) ? ReadFile(file) : "";
  }

  QWindow m_window;
};

TEST_F(MainViewModelSelfUpdateTest, ABuildThatReportsInTakesOverAndThisLauncherEnds) {
  const std::string build = Build("report-exit");
  PublishLauncher(build);
  auto vm = Make();
  Trail<Stage> stages(*vm, &MainViewModel::StageChanged, &MainViewModel::Stage);
  Trail<QString> statuses(*vm, &MainViewModel::StatusChanged, &MainViewModel::Status);
  bool hidden = false;
  QObject::connect(&m_window, &QWindow::visibleChanged, [&](bool visible) { hidden = hidden || !visible; });

  // The run is detached because success here is the application shutting down with code 0, not a
  // task the test could wait for.
  EXPECT_EQ(ExecUntilShutdown([&] { services::Detach(vm->RunUpdateAsync()); }), 0);
  EXPECT_TRUE(hidden);
  // No game stage follows SelfUpdate: once the new build has taken over, this launcher leaves the
  // game update alone.
  EXPECT_EQ(stages.Values(), (std::vector<Stage>{Stage::Checking, Stage::SelfUpdate}));
  EXPECT_EQ(statuses.Values(), (std::vector<QString>{"Contacting the update server", "Updating the launcher to 1.0.8",
                                                     "Starting launcher 1.0.8"}));
  EXPECT_EQ(vm->TotalProgress(), 1.0);
  EXPECT_EQ(ReadFile(m_exe), build);
  // The swap keeps the previous file beside the new one, which is what a roll-back needs.
  EXPECT_EQ(ReadFile(m_exe.string() + ".old"), "the running launcher");
  EXPECT_NE(Log().find("INFO  launcher 1.0.8 reported in; handing over"), std::string::npos) << Log();
  EXPECT_EQ(Rejected(), "");
}

TEST_F(MainViewModelSelfUpdateTest, ABuildThatDoesNotComeUpIsUndoneAndRejectedAndTheGameUpdateGoesOn) {
  struct Case {
    const char* mode;
    const char* why;
    std::optional<std::string> minLauncher;
  } cases[] = {
      {"exit 3", "exited with 3", std::nullopt},
      {"hang", "no answer in time", std::nullopt},
      {"exit 3", "exited with 3", "1.0.8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.minLauncher ? ", mandatory" : ""));
    // The first and third cases build the same script, so they share a hash. A rejection left by
    // the first would make the third be refused before it is ever started.
    fs::remove(m_layout.Meta() / std::string(SelfUpdater::RejectedFile));
    WriteFile(m_exe, "the running launcher");
    m_log.Clear();
    const std::string build = Build(c.mode);
    PublishLauncher(build, c.minLauncher);
    auto options = Fast();
    // Bounds the "hang" case, which neither reports in nor exits. The "exit 3" cases are
    // recognised by their exit code.
    options.HandOverTimeout = 500ms;
    auto vm = Make(false, std::nullopt, options);
    bool hidden = false;
    // The view model is the context object, so the connection ends with its pass and cannot write
    // to that pass's `hidden` later. The flag latches because the window is visible again by the
    // end.
    QObject::connect(&m_window, &QWindow::visibleChanged, vm.get(), [&](bool visible) { hidden = hidden || !visible; });
    ASSERT_TRUE(Complete(vm->RunUpdateAsync()));

    EXPECT_NE(Log().find(std::string("ERROR launcher 1.0.8 did not start properly (") + c.why + "); rolling back"),
              std::string::npos)
        << Log();
    EXPECT_EQ(ReadFile(m_exe), "the running launcher");
    EXPECT_EQ(ReadFile(m_exe.string() + ".failed"), build);
    // The rejection is stored as the build's hash, so another build with the same version label is
    // not covered by it.
    EXPECT_EQ(Rejected(), orv::tests::Sha256Hex(build));
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(m_window.isVisible());
    // A failed optional update lets the old launcher carry on to the game. A failed mandatory one
    // ends the run in Error.
    if (c.minLauncher) {
      EXPECT_EQ(vm->Stage(), Stage::Error);
      EXPECT_EQ(vm->Status(), "The new launcher could not be started. Your antivirus may have blocked it.");
    } else {
      EXPECT_EQ(vm->Stage(), Stage::Ready);
      EXPECT_EQ(ReadFile(Game() / kExe), "client 1.0");
    }
  }
}

TEST_F(MainViewModelSelfUpdateTest, RefusedBuildsAreNotDownloadedAndOnlyAReadOnlyFolderStopsAMandatoryUpdate) {
  const std::string build = Build("report-exit");
  struct Case {
    const char* name;
    // Sets up the reason for refusal. It may change the program arguments, the rejection file, the
    // exe's content or the exe's path.
    std::function<void()> arrange;
    // Matched as the start of the logged reason. The folder cases stop at the open bracket, so
    // what follows it is not checked.
    const char* reason;
    bool mandatory;
    bool fails;
  } cases[] = {
      {"started by a self-update", [] { Program::Args = {"--updated-from", "1"}; },
       "this launcher was just installed by a self-update", true, false},
      {"rejected before", [&] { SelfUpdater::Reject(m_layout.Meta(), orv::tests::Sha256Hex(build)); },
       "that build already failed to start on this PC", true, false},
      {"already the published file", [&] { WriteFile(m_exe, build); },
       "this exe already is the published launcher (its version label differs)", false, false},
      {"folder not writable", [&] { m_exe = m_dir / "gone" / "OrvandelLauncher"; },
       "its folder is not writable (", false, false},
      {"folder not writable, mandatory", [&] { m_exe = m_dir / "gone" / "OrvandelLauncher"; },
       "its folder is not writable (", true, true},
  };
  // Two cases point m_exe into a folder that does not exist, so the real path is kept to be
  // restored at the start of each pass.
  const fs::path exe = m_exe;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The arguments are global to the program, so the first case's "--updated-from" would
    // otherwise refuse the build in the later cases too.
    Program::Args.clear();
    m_exe = exe;
    WriteFile(m_exe, "the running launcher");
    fs::remove(m_layout.Meta() / std::string(SelfUpdater::RejectedFile));
    PublishLauncher(build, c.mandatory ? std::optional<std::string>("1.0.8") : std::nullopt);
    // Runs after the resets and the publication, which would undo it, and before Make, so the view
    // model is created under the arranged conditions.
    c.arrange();
    m_log.Clear();
    m_channel.A.ClearRequests();
    m_channel.B.ClearRequests();
    auto vm = Make();
    ASSERT_TRUE(Complete(vm->RunUpdateAsync()));
    EXPECT_NE(Log().find(std::string("WARN  launcher 1.0.8 not taken: ") + c.reason), std::string::npos) << Log();
    // The refusal is decided from the pointer and local state alone, before any byte of the build
    // is requested.
    EXPECT_EQ(LauncherRequests(), 0u);
    if (c.fails) {
      EXPECT_EQ(vm->Stage(), Stage::Error);
      EXPECT_EQ(vm->Status(),
                "This launcher must be updated but its folder is read-only. Download it again from the website.");
    } else {
      EXPECT_EQ(vm->Stage(), Stage::Ready);
    }
  }
}

}  // namespace
}  // namespace orv::launcher::tests
