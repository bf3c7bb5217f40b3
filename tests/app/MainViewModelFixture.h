#pragma once
// The main view model against the real update engine: an update channel on two HTTPS test mirrors, a
// website mirror for the feed, an install root and a launcher file in a temporary folder, and a home
// folder of the test's own. Waits are the product's shortened, never fixed sleeps.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "app/Program.h"
#include "app/services/Detach.h"
#include "app/viewmodels/MainViewModel.h"
#include "core/GameProcess.h"
#include "core/InstallLayout.h"
#include "core/LauncherConfig.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "tests/app/support/QtWait.h"
#include "tests/support/Eventually.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestChannel.h"
#include "tests/support/TestMirror.h"

// Test failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace orv::launcher::tests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using viewmodels::MainViewModel;
using viewmodels::Stage;

inline QCoro::Task<> SetWhenDone(QCoro::Task<> task, std::shared_ptr<bool> done) {
  co_await std::move(task);
  *done = true;
}

class MainViewModelFixture : public ::testing::Test {
 protected:
  MainViewModelFixture() {
    m_config.Channel = "live";
    m_config.TargetPlatform = core::GamePlatform::Linux;
    m_config.PublicKeyPem = m_channel.Builder.Key().PublicKeyPem();
    m_config.Mirrors = m_channel.Urls();
    m_config.Site = m_site.Url("");
    orv::tests::WriteFile(m_exe, "the running launcher");
    Program::Args.clear();
    // A game client that a test before this one started may still be on its way out; while it is, it
    // counts as a running game for every game folder, and updates refuse to go on.
    EXPECT_TRUE(orv::tests::Eventually([&] { return !core::GameProcess::IsRunning(m_dir / "no-game"); }));
  }
  ~MainViewModelFixture() override {
    Program::Args.clear();
    core::Log::Reset();
  }

  // The product's waits, shortened; the maintenance re-check and the hand-over wait are set by the
  // tests that need them.
  static MainViewModel::Options Fast() {
    MainViewModel::Options o;
    o.MaintenanceRecheck = std::chrono::hours(1);
    o.HandOverTimeout = 30s;
    o.HandOverPoll = 10ms;
    o.GameStartGap = 10ms;
    o.WatchFirstLook = 10ms;
    o.WatchInterval = 10ms;
    o.Engine.ChannelPassPause = 10ms;
    o.Engine.BackoffBase = 10ms;
    return o;
  }

  std::unique_ptr<MainViewModel> Make(bool needsInstall = false, std::optional<fs::path> missing = std::nullopt,
                                      MainViewModel::Options options = Fast()) {
    return std::make_unique<MainViewModel>(m_config, m_layout, m_exe, needsInstall, std::move(missing), options);
  }

  // Starts `task` and processes events until it has completed.
  static bool Complete(QCoro::Task<> task) {
    auto done = std::make_shared<bool>(false);
    services::Detach(SetWhenDone(std::move(task), done));
    return ProcessEventsUntil([&] { return *done; }, 60s);
  }

  // Presses the orb and processes events until the press has been carried out.
  static bool PressOrb(MainViewModel& vm) {
    vm.OrbCommand()->execute();
    return ProcessEventsUntil([&] { return vm.OrbCommand()->canExecute(); }, 60s);
  }

  // Runs the application's main loop, starting with `start`, until something ends it; its exit code,
  // or -1 when nothing did within a generous limit.
  static int ExecUntilShutdown(const std::function<void()>& start) {
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    limit.start(60s);
    QTimer::singleShot(0, start);
    return QCoreApplication::exec();
  }

  void Publish(const std::string& version, std::vector<orv::tests::ChannelBuilder::File> files = {}) {
    if (files.empty()) files = {{kExe, "client " + version}, {"data/a.bin", std::string(300'000, 'a') + version}};
    m_channel.PublishGame(version, files);
  }
  // Every pointer request on both mirrors fails.
  void MirrorsDown() {
    const std::string path = m_channel.Builder.PointerPath();
    m_channel.A.SetFault("/" + path, {.What = orv::tests::Fault::Kind::Status, .Status = 503});
    m_channel.B.SetFault(orv::tests::TestChannel::PathOnB(path), {.What = orv::tests::Fault::Kind::Status, .Status = 503});
  }
  std::size_t PointerRequests() const { return m_channel.A.RequestsFor("/" + m_channel.Builder.PointerPath()).size(); }

  fs::path Game() const { return m_layout.Root() / "Game"; }
  std::string Log() const { return m_log.Text(); }

  const std::string kExe = core::Platform::GameExe(core::GamePlatform::Linux);
  orv::tests::SandboxHome m_home;
  orv::tests::TempDir m_dir;
  orv::tests::LogCapture m_log{m_dir / "logs"};
  orv::tests::TestChannel m_channel;
  orv::tests::TestMirror m_site;
  core::LauncherConfig m_config;
  core::InstallLayout m_layout{"Game", m_dir / "Orvandel"};
  fs::path m_exe = m_dir / "bin" / "OrvandelLauncher";
};

// Records the values a property took, in order, from its change notifications.
template <typename T>
class Trail {
 public:
  template <typename Signal, typename Read>
  Trail(MainViewModel& vm, Signal signal, Read read) {
    QObject::connect(&vm, signal, &vm, [this, &vm, read] {
      T value = (vm.*read)();
      if (m_values.empty() || !(m_values.back() == value)) m_values.push_back(value);
    });
  }
  const std::vector<T>& Values() const { return m_values; }

 private:
  std::vector<T> m_values;
};

}  // namespace orv::launcher::tests
