// The running launcher's motion in a real window under a window manager: minimised and restored the
// way a taskbar or Alt+Tab does it (xdotool windowminimize, then windowactivate), the embers, pulse
// and halo move again, and during a download the glyph spins again.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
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
using orv::tests::Fault;
using orv::tests::SandboxHome;
using orv::tests::TestChannel;

// Where the glyph's ring passes, in stage units: the Busy glyph is two quarter rings (top to right,
// bottom to left) about the glyph's centre, so upright it covers the first point and not the second,
// and a quarter turn swaps them.
constexpr double kGlyphX = 1143, kGlyphY = 635.5, kGlyphScale = 1.16;  // the glyph's 100-unit box
constexpr double kRing = 39.5 * 0.7071;                               // mid-ring, at 45 degrees

class MotionTest : public ::testing::Test {
 protected:
  void Start(const fs::path& exe) {
    m_launcher.setProcessChannelMode(QProcess::ForwardedChannels);
    m_launcher.start(QString::fromStdString(exe.string()), {});
    ASSERT_TRUE(ProcessEventsUntil([&] { return !(m_window = VisibleWindow()).empty(); }, std::chrono::seconds(60)));
    const WindowGeometry geometry = GeometryOf(QString::fromStdString(m_window));
    m_x = geometry.x;
    m_y = geometry.y;
    m_w = geometry.width;
    m_h = geometry.height;
    m_scale = m_w / 1536.0;
    // The pointer off the window, so nothing is hovered.
    Xdotool({"mousemove", "0", "0"});
  }
  void TearDown() override {
    m_launcher.kill();
    m_launcher.waitForFinished();
  }

  std::string VisibleWindow() const {
    const std::string ids = Xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(m_launcher.processId()),
                                     "--name", "^Orvandel$"});
    return ids.substr(0, ids.find('\n'));
  }
  QImage Grab() const { return QGuiApplication::primaryScreen()->grabWindow(0, m_x, m_y, m_w, m_h).toImage(); }

  // The window's picture is on the screen (after a restore it is black until the window has drawn).
  bool Drawn(const QImage& shot) const {
    return shot.pixel(static_cast<int>(1203 * m_scale), static_cast<int>(694 * m_scale)) != qRgb(0, 0, 0);
  }

  // True once the window's picture has changed three times: it moves (a frozen window, drawn again
  // after a restore, changes once at most).
  bool Moves() const {
    QImage before;
    int changes = 0;
    return ProcessEventsUntil([&] {
      const QImage now = Grab();
      if (!Drawn(now)) return false;
      if (!before.isNull() && now != before) ++changes;
      before = now;
      return changes >= 3;
    }, std::chrono::seconds(10));
  }

  // The brightest of the nine pixels about a point of the glyph's box (0 to 100 across).
  int GlyphBrightness(const QImage& shot, double gx, double gy) const {
    const int cx = static_cast<int>((kGlyphX + gx * kGlyphScale) * m_scale);
    const int cy = static_cast<int>((kGlyphY + gy * kGlyphScale) * m_scale);
    int best = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) best = std::max(best, qGray(shot.pixel(cx + dx, cy + dy)));
    return best;
  }

  // True once the ring has been seen to come to and leave, twice, a point that the upright glyph does
  // not cover: the glyph turns. Pictures of a window not yet drawn again (black) are passed over.
  bool Spins() const {
    int changes = 0;
    std::optional<bool> lit;
    return ProcessEventsUntil([&] {
      const QImage shot = Grab();
      const int here = GlyphBrightness(shot, 50 - kRing, 50 - kRing);
      if (!Drawn(shot) || (here > kUnlit && here < kLit)) return false;
      if (lit && *lit != (here >= kLit)) ++changes;
      lit = here >= kLit;
      return changes >= 2;
    }, std::chrono::seconds(10));
  }

  // The processor time the launcher has taken so far, in clock ticks.
  long CpuTicks() const {
    std::ifstream in("/proc/" + std::to_string(m_launcher.processId()) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::stol(field);
    return ticks;
  }

  // Minimised, the launcher stops all motion: it takes (next to) no processor time for half a second.
  // Only then is it restored, as a player does it, and the window shown again.
  void MinimiseAndRestore() {
    Xdotool({"windowminimize", QString::fromStdString(m_window)});
    ASSERT_TRUE(ProcessEventsUntil([&] { return VisibleWindow().empty(); }));
    long last = CpuTicks();
    auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(ProcessEventsUntil([&] {
      const long now = CpuTicks();
      if (now - last > kIdleTicks) {
        last = now;
        since = std::chrono::steady_clock::now();
      }
      return std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(500);
    })) << "the motion does not stop while minimised";
    Xdotool({"windowactivate", QString::fromStdString(m_window)});
    ASSERT_TRUE(ProcessEventsUntil([&] { return !VisibleWindow().empty(); }));
  }

  // The ring's pale gold against the dark orb beneath it.
  static constexpr int kLit = 170;
  static constexpr int kUnlit = 120;
  // What an idle process may take in half a second (the paused window takes none; a running one
  // takes a tenth of a core at the least).
  static constexpr long kIdleTicks = 2;

  QProcess m_launcher;
  std::string m_window;
  int m_x = 0, m_y = 0, m_w = 0, m_h = 0;
  double m_scale = 1;
};

TEST_F(MotionTest, MovesAgainAfterARestore) {
  SandboxHome home;
  // Nothing installed: the install prompt, with the embers, pulse and halo running.
  const fs::path download = home.Home() / "Downloads";
  fs::create_directories(download);
  fs::copy_file(ORV_WINDOW_EXE, download / "OrvandelLauncher");
  Start(download / "OrvandelLauncher");
  EXPECT_TRUE(Moves());

  MinimiseAndRestore();
  EXPECT_TRUE(Moves()) << "the window holds still after a restore";
  MinimiseAndRestore();
  EXPECT_TRUE(Moves()) << "the window holds still after a second restore";
}

TEST_F(MotionTest, SpinsAgainAfterARestoreDuringADownload) {
  SandboxHome home;
  TestChannel channel(ORV_DEV_PORT_A, ORV_DEV_PORT_B, ChannelKey::Development());
  channel.PublishGame("1.0.0", {{"KeltoClient.x86_64", "client", true}, {"release.txt", "1.0.0\n"}});
  // Every object waits on both mirrors: the download stays in progress and the glyph Busy.
  for (const auto& [path, bytes] : channel.Builder.Stored()) {
    if (path.rfind("objects/", 0) != 0) continue;
    channel.A.SetFault("/" + path, {.What = Fault::Kind::Hold});
    channel.B.SetFault(TestChannel::PathOnB(path), {.What = Fault::Kind::Hold});
  }
  // An install without its game: the launcher updates it at once.
  const fs::path root = home.Home() / "Orvandel";
  fs::create_directories(root / ".orv");
  fs::create_directories(root / "Game");
  fs::copy_file(ORV_WINDOW_EXE, root / "OrvandelLauncher");
  Start(root / "OrvandelLauncher");
  ASSERT_TRUE(ProcessEventsUntil([&] { return !channel.A.Held().empty() || !channel.B.Held().empty(); },
                                 std::chrono::seconds(60)));
  EXPECT_TRUE(Spins());

  MinimiseAndRestore();
  EXPECT_TRUE(Spins()) << "the glyph stands still after a restore";
  EXPECT_TRUE(Moves());
}

}  // namespace
}  // namespace orv::launcher::tests
