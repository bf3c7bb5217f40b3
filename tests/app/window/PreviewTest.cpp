// The launcher's render preview, run as the real executable on the X server these tests run under:
// each picture is the 1536 x 1024 stage, not blank, and differs from another state where the screens
// differ (rails, orb glyph, texts, settings pages).
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/views/MainWindow.h"
#include "tests/support/TempDir.h"

namespace orv::launcher::tests {
namespace {

using orv::tests::TempDir;

// Share of pixels that differ between two pictures inside `area`.
double Changed(const QImage& a, const QImage& b, const QRect& area) {
  int changed = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) ++changed;
  return static_cast<double>(changed) / (area.width() * area.height());
}

// Share of pixels inside `area` that are glyph-bright (pale gold) in one picture and not in the other.
// The glyph is the only such thing on the orb's dark core, and unlike the core it does not pulse.
double GlyphChanged(const QImage& a, const QImage& b, const QRect& area) {
  auto bright = [](QRgb p) { return qRed(p) > 230 && qGreen(p) > 150; };
  int changed = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (bright(a.pixel(x, y)) != bright(b.pixel(x, y))) ++changed;
  return static_cast<double>(changed) / (area.width() * area.height());
}

class PreviewTest : public ::testing::Test {
 protected:
  // The preview starts its log in the folder beside the executable: a copy of the launcher in the
  // test's own folder keeps the build tree clean.
  void SetUp() override {
    m_exe = QString::fromStdString((m_dir.Path() / "OrvandelLauncher").string());
    std::filesystem::copy_file(ORV_WINDOW_EXE, m_dir.Path() / "OrvandelLauncher");
  }

  // Renders with the given switches; fails the test when the launcher does not exit with 0.
  QImage Render(const std::string& name, const QStringList& switches) {
    const QString png = QString::fromStdString((m_dir.Path() / (name + ".png")).string());
    QProcess launcher;
    launcher.setProcessChannelMode(QProcess::ForwardedChannels);
    launcher.start(m_exe, QStringList{"--render-preview", png} + switches);
    EXPECT_TRUE(launcher.waitForFinished(120000)) << name;
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit) << name;
    EXPECT_EQ(launcher.exitCode(), 0) << name;
    QImage image(png);
    EXPECT_FALSE(image.isNull()) << name;
    return image.convertToFormat(QImage::Format_ARGB32);
  }

  TempDir m_dir;
  QString m_exe;
};

// Regions of the stage, in stage units.
const QRect kRails(234, 715, 800, 84);  // left of the orb's halo, which animates
const QRect kOrbGlyph(1143, 635, 116, 116);
const QRect kStatus(590, 636, 430, 50);
const QRect kPages(362, 330, 820, 300);
const QRect kInstallPrompt(250, 330, 560, 220);

TEST_F(PreviewTest, EachStageIsTheWholeStageAndDiffersWhereTheScreenDoes) {
  const QImage downloading = Render("downloading", {"--state", "5"});
  const QImage ready = Render("ready", {"--state", "ready"});
  const QImage error = Render("error", {"--state", "11"});
  const QImage install = Render("install", {"--state", "Install", "--missing"});

  for (const QImage* image : {&downloading, &ready, &error, &install}) {
    ASSERT_EQ(image->size(), QSize(1536, 1024));
    // Not blank: a good part of the stage is drawn, in many colours.
    int opaque = 0;
    std::map<QRgb, int> colours;
    for (int y = 0; y < image->height(); y += 4)
      for (int x = 0; x < image->width(); x += 4) {
        const QRgb p = image->pixel(x, y);
        if (qAlpha(p) > 0) ++opaque;
        if (colours.size() < 1000) ++colours[p];
      }
    EXPECT_GT(opaque, (1536 / 4) * (1024 / 4) / 4);
    EXPECT_GT(colours.size(), 100u);
  }

  // Ready fills both rails; a download shows them partly.
  EXPECT_GT(Changed(downloading, ready, kRails), 0.05);
  // Busy spinner, play triangle and retry arrow.
  EXPECT_GT(GlyphChanged(downloading, ready, kOrbGlyph), 0.05);
  EXPECT_GT(GlyphChanged(error, ready, kOrbGlyph), 0.05);
  EXPECT_GT(GlyphChanged(install, ready, kOrbGlyph), 0.05);
  // "Downloading update 1.0.3" against "Ready".
  EXPECT_GT(Changed(downloading, ready, kStatus), 0.01);
  // The install prompt replaces the news column.
  EXPECT_GT(Changed(install, ready, kInstallPrompt), 0.05);
}

TEST_F(PreviewTest, EachSettingsTabShowsItsOwnPage) {
  std::vector<QImage> tabs;
  for (int tab = 0; tab < 5; ++tab)
    tabs.push_back(Render("settings" + std::to_string(tab), {"--state", "7", "--settings", "--tab", QString::number(tab)}));
  const QImage closed = Render("closed", {"--state", "7"});

  for (const QImage& image : tabs) ASSERT_EQ(image.size(), QSize(1536, 1024));
  EXPECT_GT(Changed(tabs[0], closed, kPages), 0.2);  // the panel over the stage
  for (int a = 0; a < 5; ++a)
    for (int b = a + 1; b < 5; ++b) EXPECT_GT(Changed(tabs[a], tabs[b], kPages), 0.01) << a << " " << b;
}

// Where OpenGL cannot start (Qt without its GL integration, or Mesa without its drivers) the launcher
// says so and the software renderer draws the stage.
TEST_F(PreviewTest, WithoutOpenGlTheSoftwareRendererDrawsTheStage) {
  const std::vector<std::pair<QString, QString>> cases = {{"QT_XCB_GL_INTEGRATION", "none"},
                                                          {"LIBGL_DRIVERS_PATH", "/nonexistent"}};
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name.toStdString());
    const QString png = QString::fromStdString((m_dir.Path() / "software.png").string());
    std::filesystem::remove(png.toStdString());
    QProcess launcher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(name, value);
    launcher.setProcessEnvironment(env);
    launcher.start(m_exe, QStringList{"--render-preview", png, "--state", "7"});
    ASSERT_TRUE(launcher.waitForFinished(120000));
    const QString errors = QString::fromLocal8Bit(launcher.readAllStandardError());
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(launcher.exitCode(), 0) << errors.toStdString();
    EXPECT_TRUE(errors.contains("OpenGL could not start; the window is drawn by the software renderer"))
        << errors.toStdString();
    const QImage image = QImage(png).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(1536, 1024));
    // The frame art is drawn: most of its area is opaque.
    int opaque = 0, seen = 0;
    for (int y = 300; y < 900; y += 8)
      for (int x = 200; x < 1300; x += 8, ++seen)
        if (qAlpha(image.pixel(x, y)) == 255) ++opaque;
    EXPECT_GT(opaque, seen * 3 / 4);
  }
}

TEST(MainWindowSize, FollowsTheWorkingAreaUpToTheCap) {
  struct Case {
    std::optional<QSizeF> area;
    QSize expected;
  };
  const std::vector<Case> cases = {
      {QSizeF(1366, 728), QSize(1026, 684)},
      {QSizeF(1920, 1040), QSize(1106, 737)},
      {QSizeF(3840, 2160), QSize(1106, 737)},
      {QSizeF(1920 / 1.5, 1040 / 1.5), QSize(978, 652)},  // 1920 x 1040 device pixels at scale 1.5
      {std::nullopt, QSize(1106, 737)},
  };
  for (const Case& c : cases) EXPECT_EQ(views::MainWindow::SizeFor(c.area), c.expected);
}

}  // namespace
}  // namespace orv::launcher::tests
