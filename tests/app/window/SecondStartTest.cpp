// The launcher as processes beside each other: a second start brings the running launcher's window to
// the front, a launcher started by a hand-over opens its window while the previous one still holds the
// lock and takes the lock when it is let go, and a preview runs beside a running launcher without
// touching it.
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/services/Shell.h"
#include "app/services/SingleInstance.h"
#include "core/update/SelfUpdater.h"
#include "tests/app/support/ProcessRun.h"
#include "tests/app/support/XTools.h"
#include "tests/support/Eventually.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace orv::launcher::tests;
using orv::launcher::services::SingleInstance;
using orv::tests::Eventually;
using orv::tests::SandboxHome;
using orv::tests::TempDir;
namespace SelfUpdater = orv::launcher::core::update::SelfUpdater;

std::string ActiveWindow() { return Xdotool({QStringLiteral("getactivewindow")}); }

bool Minimised(const std::string& id) {
  return XTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::fromStdString(id), QStringLiteral("_NET_WM_STATE")})
             .find("_NET_WM_STATE_HIDDEN") != std::string::npos;
}

void Minimise(const std::string& id) {
  Xdotool({QStringLiteral("windowminimize"), QString::fromStdString(id)});
  EXPECT_TRUE(Eventually([&] { return Minimised(id); }));
}

// A launcher process that runs until the test ends, and the X id of its main window once it shows.
class Launcher {
 public:
  Launcher(const fs::path& exe, const QStringList& args) {
    m_process.start(QString::fromStdString(exe.string()), args);
    EXPECT_TRUE(m_process.waitForStarted());
  }
  ~Launcher() {
    m_process.kill();
    m_process.waitForFinished();
  }

  // The main window ("Orvandel") of this process, "" while there is none.
  std::string Window() const {
    const std::string ids = Xdotool({QStringLiteral("search"), QStringLiteral("--all"),
                                                          QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                          QString::number(m_process.processId()),
                                                          QStringLiteral("--name"), QStringLiteral("^Orvandel$")});
    return ids.substr(0, ids.find('\n'));
  }
  std::string AwaitWindow() const {
    std::string id;
    EXPECT_TRUE(Eventually([&] { return !(id = Window()).empty(); }, std::chrono::seconds(60))) << "no window";
    return id;
  }
  bool Running() const { return m_process.state() != QProcess::NotRunning; }

 private:
  QProcess m_process;
};

class LauncherProcesses : public ::testing::Test {
 protected:
  SandboxHome home;
  TempDir dir;
  const fs::path first = CopyLauncher(dir.Path() / "first");
  const fs::path second = CopyLauncher(dir.Path() / "second");
};

TEST_F(LauncherProcesses, ASecondStartBringsTheRunningWindowBackAlsoFromMinimised) {
  Launcher running(first, {});
  const std::string window = running.AwaitWindow();
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(XTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::fromStdString(window), QStringLiteral("WM_CLASS")}),
            "WM_CLASS(STRING) = \"OrvandelLauncher\", \"OrvandelLauncher\"");
  Minimise(window);

  const auto leftovers = PlantLeftovers(second);
  const ProcessResult run = RunProcess(QString::fromStdString(second.string()), {});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const auto& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_TRUE(Eventually([&] { return !Minimised(window) && ActiveWindow() == window; }));
  EXPECT_TRUE(running.Running());
}

// This test process plays the launcher that hands over: it holds the lock and made its started signal.
TEST_F(LauncherProcesses, AHandOverOpensItsWindowReportsInAndTakesTheLockWhenItIsLetGo) {
  auto previous = std::make_unique<SingleInstance>();
  ASSERT_TRUE(previous->Owned());
  SelfUpdater::StartedSignal started(static_cast<int>(::getpid()));
  const auto leftovers = PlantLeftovers(second);

  Launcher next(second, {QString::fromStdString(std::string(SelfUpdater::UpdatedFromSwitch)), QString::number(::getpid())});
  EXPECT_FALSE(next.AwaitWindow().empty());
  EXPECT_TRUE(Eventually([&] { return started.IsSet(); })) << "the new launcher reports in once its window is open";
  for (const auto& file : leftovers) EXPECT_TRUE(fs::exists(file)) << "kept while the previous launcher runs: " << file;

  previous.reset();
  EXPECT_TRUE(Eventually([] { return !SingleInstance().Owned(); })) << "the new launcher took the lock";
  EXPECT_TRUE(next.Running());
}

TEST_F(LauncherProcesses, APreviewBesideARunningLauncherLeavesItAlone) {
  Launcher running(first, {});
  const std::string window = running.AwaitWindow();
  ASSERT_FALSE(window.empty());
  Minimise(window);

  const fs::path png = dir / "preview.png";
  const ProcessResult run =
      RunProcess(QString::fromStdString(second.string()), {QStringLiteral("--render-preview"), QString::fromStdString(png.string())});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(QImage(QString::fromStdString(png.string())).size(), QSize(1536, 1024));
  EXPECT_TRUE(Minimised(window)) << "the running launcher was not brought to the front";
  EXPECT_TRUE(orv::launcher::services::Shell::FocusExisting("Orvandel")) << "its focus socket is still its own";
  EXPECT_TRUE(Eventually([&] { return !Minimised(window); }));
}

}  // namespace
