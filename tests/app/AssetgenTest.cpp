#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/views/ArtCellMap.h"
#include "tests/support/TempDir.h"

using orv::tests::ReadFile;
using orv::tests::TempDir;

namespace {

struct Expected {
  const char* file;
  int width;
  int height;
  bool shaped;     // its alpha is a mask of the layout: transparent corners, opaque at `solid`
  QPoint solid{0, 0};
  QPoint clear{0, 0};  // transparent (the ring's opening, where the core shows through)
};

constexpr Expected kPictures[] = {
    {"ui/frame.png", 1536, 1024, true, {700, 500}},
    {"ui/hero.png", 1106, 924, true, {553, 400}},
    {"ui/icon_website.png", 125, 160, false}, {"ui/icon_rankings.png", 122, 160, false},
    {"ui/icon_discord.png", 123, 160, false}, {"ui/icon_settings.png", 127, 160, false},
    {"ui/rail_fill_0.png", 911, 84, false},
    {"ui/orb.png", 267, 274, true, {133, 137}},
    {"ui/orb_ring.png", 416, 420, true, {208, 40}, {208, 210}},
    // The orb glyphs over their glows; the spinner's and the retry ring's arcs turn the way their
    // outlines say, leaving the middle and the spinner's other quarters clear.
    {"ui/orb_glyph_0.png", 148, 149, true, {80, 74}},
    {"ui/orb_glyph_1.png", 148, 149, true, {74, 63}},
    {"ui/orb_glyph_2.png", 148, 149, true, {106, 42}, {42, 42}},
    {"ui/orb_glyph_2.png", 148, 149, true, {42, 107}, {106, 107}},
    {"ui/orb_glyph_3.png", 148, 149, true, {74, 104}, {74, 74}},
    {"ui/orb_glyph_4.png", 148, 149, true, {74, 50}},
    {"ui/logo.png", 800, 552, false},
    {"ui/btn_min.png", 96, 96, false},        {"ui/btn_close.png", 96, 96, false},
    {"ui/orb_halo.png", 300, 300, false},     {"ui/news_well.png", 158, 90, false},
    {"app.png", 256, 256, false},             {"app.ico", 64, 64, false},
};

void Generate(const std::filesystem::path& out) {
  QProcess assetgen;
  assetgen.start(QStringLiteral(ORV_ASSETGEN_EXE),
                 {QString::fromStdString(out.string()), QStringLiteral(ORV_DISPLAY_FONT)});
  ASSERT_TRUE(assetgen.waitForFinished(-1));
  ASSERT_EQ(assetgen.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(assetgen.exitCode(), 0) << assetgen.readAllStandardError().toStdString();
}

}  // namespace

// Every picture exists at the size the layout is built around, the masks are shaped, and a second run
// gives the same bytes.
TEST(Assetgen, DrawsEveryPictureAtItsSizeReproducibly) {
  TempDir first;
  TempDir second;
  Generate(first.Path());
  Generate(second.Path());

  for (const auto& e : kPictures) {
    SCOPED_TRACE(e.file);
    const QImage image(QString::fromStdString((first / e.file).string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), e.width);
    EXPECT_EQ(image.height(), e.height);
    EXPECT_TRUE(image.hasAlphaChannel());
    if (e.shaped) {
      for (const QPoint corner : {QPoint(0, 0), QPoint(e.width - 1, 0), QPoint(0, e.height - 1),
                                  QPoint(e.width - 1, e.height - 1)})
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
      EXPECT_EQ(qAlpha(image.pixel(e.solid)), 255);
      EXPECT_EQ(qAlpha(image.pixel(e.clear)), 0);
    }
    EXPECT_TRUE(ReadFile(first / e.file) == ReadFile(second / e.file)) << "differs between runs";
    // Each window picture has its cell map beside it, of its size.
    const std::string file = e.file;
    if (file.rfind("ui/", 0) != 0) continue;
    const std::string cells = file.substr(0, file.size() - 4) + ".cells";
    const std::string stored = ReadFile(first / cells);
    const auto map = orv::launcher::views::ArtCellMap::Decode(QByteArray::fromStdString(stored));
    ASSERT_TRUE(map.has_value()) << cells;
    EXPECT_EQ(map->Width, e.width);
    EXPECT_EQ(map->Height, e.height);
    EXPECT_TRUE(stored == ReadFile(second / cells)) << cells << " differs between runs";
  }
}

// A font that cannot be loaded fails the run and writes nothing.
TEST(Assetgen, FailsWithoutTheFont) {
  TempDir out;
  QProcess assetgen;
  assetgen.start(QStringLiteral(ORV_ASSETGEN_EXE),
                 {QString::fromStdString(out.Path().string()), QString::fromStdString((out / "none.ttf").string())});
  ASSERT_TRUE(assetgen.waitForFinished(-1));
  EXPECT_NE(assetgen.exitCode(), 0);
  EXPECT_FALSE(std::filesystem::exists(out / "ui"));
}
