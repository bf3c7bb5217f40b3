// A second start of the launcher while another runs: the running one's window comes to the front.
#include <QProcess>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/support/ProcessRun.h"
#include "tests/support/Eventually.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace orv::launcher::tests;
using orv::tests::Eventually;
using orv::tests::ReadFile;
using orv::tests::SandboxHome;
using orv::tests::TempDir;

std::string X(const QString& tool, const QStringList& args) {
  const ProcessResult run = RunProcess(tool, args);
  EXPECT_EQ(run.exitCode, 0) << tool.toStdString() << " " << args.join(' ').toStdString() << ": " << run.err;
  return run.out;
}

std::string ActiveWindow() {
  std::string id = RunProcess(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).out;
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

bool Minimised(const std::string& id) {
  return X(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::fromStdString(id), QStringLiteral("_NET_WM_STATE")})
             .find("_NET_WM_STATE_HIDDEN") != std::string::npos;
}

// The running launcher is the probe: it holds the mutex, and its window (built as the launcher builds
// its application) serves the focus socket under the main window's title.
class SecondStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_running.start(QStringLiteral(ORV_APP_PROBE),
                    {QStringLiteral("window"), QStringLiteral("Orvandel"), QString::fromStdString((dir / "window").string())});
    ASSERT_TRUE(Eventually([&] { return fs::exists(dir / "window"); }));
    window = ReadFile(dir / "window");
    ASSERT_TRUE(Eventually([&] { return ActiveWindow() == window; }));
  }
  void TearDown() override {
    m_running.kill();
    m_running.waitForFinished();
  }

  ProcessResult SecondStart(const fs::path& exe) { return RunProcess(QString::fromStdString(exe.string()), {}); }

  SandboxHome home;
  TempDir dir;
  std::string window;

 private:
  QProcess m_running;
};

TEST_F(SecondStartTest, TheWindowOfTheRunningLauncherComesToTheFrontAlsoFromMinimised) {
  const fs::path exe = CopyLauncher(dir.Path() / "install");
  const auto leftovers = PlantLeftovers(exe);
  X(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::fromStdString(window)});
  ASSERT_TRUE(Eventually([&] { return Minimised(window); }));

  const ProcessResult run = SecondStart(exe);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const auto& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_TRUE(Eventually([&] { return !Minimised(window) && ActiveWindow() == window; }));
}

TEST_F(SecondStartTest, TheApplicationCarriesTheLaunchersWindowClass) {
  EXPECT_EQ(X(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::fromStdString(window), QStringLiteral("WM_CLASS")}),
            "WM_CLASS(STRING) = \"OrvandelLauncher\", \"OrvandelLauncher\"\n");
}

}  // namespace
