// The running launcher in a real window, against a channel on the built-in development ports, clicked
// with xdotool: the window appears titled "Orvandel", the settings button opens the panel, a tab click
// changes the page, it minimises and comes back, the orb of Ready starts the game, and the close
// button ends the process with 0.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/support/QtWait.h"
#include "tests/app/support/XTools.h"
#include "tests/support/ChannelKey.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TestChannel.h"

namespace orv::launcher::tests {
namespace {

namespace fs = std::filesystem;
using orv::tests::ChannelKey;
using orv::tests::SandboxHome;
using orv::tests::TestChannel;

// The id of a process running from `exe`, or 0.
pid_t RunningFrom(const fs::path& exe) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path() / "exe", ec) != exe) continue;
    try {
      return static_cast<pid_t>(std::stoi(entry.path().filename().string()));
    } catch (const std::exception&) {
    }
  }
  return 0;
}

// The left part of the settings panel's page area, in stage units: below the tab strip, left of the orb.
const QRect kPanelPage(362, 340, 620, 160);

class RealWindowTest : public ::testing::Test {
 protected:
  // A stage point on the screen, for the window at `origin` scaled by `scale`.
  QStringList At(double sx, double sy) const {
    return {QString::number(static_cast<int>(m_x + sx * m_scale)), QString::number(static_cast<int>(m_y + sy * m_scale))};
  }
  void Click(double sx, double sy) {
    Xdotool(QStringList{"mousemove"} + At(sx, sy));
    Xdotool({"click", "1"});
  }
  QImage Grab() const {
    return QGuiApplication::primaryScreen()->grabWindow(0, m_x, m_y, m_w, m_h).toImage();
  }
  // A stage rectangle in the window's pixels.
  QRect Area(const QRect& stage) const {
    return QRectF(stage.x() * m_scale, stage.y() * m_scale, stage.width() * m_scale, stage.height() * m_scale).toRect();
  }
  // Waits for the launcher's window and reads where it is; its X id.
  QString FindWindow() {
    std::string id;
    EXPECT_TRUE(ProcessEventsUntil([&] {
      id = Xdotool({"search", "--onlyvisible", "--name", "^Orvandel$"});
      return !id.empty();
    }));
    const QString window = QString::fromStdString(id.substr(0, id.find('\n')));
    const WindowGeometry geometry = GeometryOf(window);
    m_x = geometry.x;
    m_y = geometry.y;
    m_w = geometry.width;
    m_h = geometry.height;
    m_scale = m_w / 1536.0;
    return window;
  }
  static bool Shown(const char* title) { return !Xdotool({"search", "--onlyvisible", "--name", title}).empty(); }
  // Share of the pixels inside `area` (window pixels) that differ between two grabs.
  static double Changed(const QImage& a, const QImage& b, const QRect& area) {
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (a.pixel(x, y) != b.pixel(x, y)) ++changed;
    return static_cast<double>(changed) / (area.width() * area.height());
  }

  int m_x = 0, m_y = 0, m_w = 0, m_h = 0;
  double m_scale = 1;
};

TEST_F(RealWindowTest, OpensPlaysSwitchesTabsMinimisesAndCloses) {
  SandboxHome home;
  TestChannel channel(ORV_DEV_PORT_A, ORV_DEV_PORT_B, ChannelKey::Development());
  std::ifstream client(ORV_DEMO_CLIENT, std::ios::binary);
  channel.PublishGame("1.0.0", {{"KeltoClient.x86_64", {std::istreambuf_iterator<char>(client), {}}, true},
                                {"release.txt", "1.0.0\n"}});

  // An install whose root holds the launcher itself, so it is found there; the launcher stays open
  // after starting the game.
  const fs::path root = home.Home() / "Orvandel";
  fs::create_directories(root / ".orv");
  fs::create_directories(root / "Game");
  fs::copy_file(ORV_WINDOW_EXE, root / "OrvandelLauncher");
  std::ofstream(root / ".orv/launcher-prefs.json") << R"({"CloseLauncherOnPlay": false})";

  QProcess launcher;
  launcher.setProcessChannelMode(QProcess::ForwardedChannels);
  launcher.start(QString::fromStdString((root / "OrvandelLauncher").string()), {});
  const QString window = FindWindow();
  EXPECT_EQ(m_w, 1106);
  EXPECT_EQ(m_h, 737);

  // The orb of Ready starts the game (clicks while the orb is still busy do nothing).
  const fs::path game = root / "Game/KeltoClient.x86_64";
  EXPECT_TRUE(ProcessEventsUntil([&] {
    Click(1203, 694);
    return ProcessEventsUntil([&] { return RunningFrom(game) != 0; }, std::chrono::seconds(2));
  }, std::chrono::seconds(60)));

  // The game's window out of the way. While the game runs every motion of the launcher is paused, so
  // the page area of the settings panel shows the stage as it stays. Pictures are compared there only:
  // it lies away from the orb (which grows and glows under the pointer, and shrinks back over a moment
  // when the pointer leaves), from every tool tip and from the tab strip.
  EXPECT_TRUE(ProcessEventsUntil([] { return Shown("^Orvandel demo client"); }));
  Xdotool({"search", "--name", "^Orvandel demo client", "windowminimize"});
  EXPECT_TRUE(ProcessEventsUntil([] { return !Shown("^Orvandel demo client"); }));
  const QRect page = Area(kPanelPage);
  const QImage before = Grab();

  // Settings, then another tab.
  Click(235, 649);
  QImage open;
  EXPECT_TRUE(ProcessEventsUntil([&] { open = Grab(); return Changed(before, open, page) > 0.2; }));
  Click(602, 294);
  EXPECT_TRUE(ProcessEventsUntil([&] { return Changed(open, Grab(), page) > 0.01; }));
  // A press on the stage beside the panel closes it.
  Click(1400, 900);
  EXPECT_TRUE(ProcessEventsUntil([&] { return Changed(before, Grab(), page) < 0.01; }));

  // Minimise and restore.
  Click(1328, 264);
  EXPECT_TRUE(ProcessEventsUntil([&] { return Xdotool({"search", "--onlyvisible", "--name", "^Orvandel$"}).empty(); }));
  Xdotool({"windowactivate", window});
  EXPECT_TRUE(ProcessEventsUntil([&] { return !Xdotool({"search", "--onlyvisible", "--name", "^Orvandel$"}).empty(); }));

  // Close.
  Click(1390, 264);
  ASSERT_TRUE(launcher.waitForFinished(30000));
  EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(launcher.exitCode(), 0);
  // The game ends with the test: a client still exiting counts as a running game for the next test.
  if (const pid_t pid = RunningFrom(game)) {
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(ProcessEventsUntil([pid] { return !fs::exists("/proc/" + std::to_string(pid)); }));
  }
}

TEST_F(RealWindowTest, TheFolderPickedIsWhereTheOrbInstalls) {
  SandboxHome home;
  TestChannel channel(ORV_DEV_PORT_A, ORV_DEV_PORT_B, ChannelKey::Development());
  channel.PublishGame("1.0.0", {{"KeltoClient.x86_64", "client", true}});

  // A launcher that finds no install anywhere: the install prompt.
  const fs::path download = home.Home() / "Downloads";
  fs::create_directories(download);
  fs::copy_file(ORV_WINDOW_EXE, download / "OrvandelLauncher");
  QProcess launcher;
  launcher.setProcessChannelMode(QProcess::ForwardedChannels);
  launcher.start(QString::fromStdString((download / "OrvandelLauncher").string()), {});
  FindWindow();

  // "Change folder", a folder typed into the picker and taken.
  const fs::path chosen = home.Home() / "Games";
  fs::create_directories(chosen);
  ASSERT_TRUE(ProcessEventsUntil([&] {
    Click(328, 503);
    return ProcessEventsUntil([] { return Shown("^Install Orvandel in"); }, std::chrono::seconds(2));
  }));
  Xdotool({"type", "--delay", "10", QString::fromStdString(chosen.string())});
  Xdotool({"key", "Return"});
  EXPECT_TRUE(ProcessEventsUntil([] { return !Shown("^Install Orvandel in"); }));

  // The orb installs into the folder picked and the launcher there takes over.
  // A click that reaches the window while it is still taking the focus back from the picker is lost,
  // so the orb is clicked again until the install has begun (its first step copies the launcher).
  const fs::path installed = chosen / "Orvandel" / "OrvandelLauncher";
  ASSERT_TRUE(ProcessEventsUntil([&] {
    Click(1203, 694);
    return ProcessEventsUntil([&] { return fs::exists(installed); }, std::chrono::seconds(2));
  }));
  EXPECT_TRUE(ProcessEventsUntil([&] { return RunningFrom(installed) != 0; }, std::chrono::seconds(60)));
  EXPECT_TRUE(launcher.waitForFinished(30000));
  EXPECT_EQ(launcher.exitCode(), 0);
  if (const pid_t pid = RunningFrom(installed)) ::kill(pid, SIGTERM);
}

}  // namespace
}  // namespace orv::launcher::tests
