// assetgen OUTPUT_DIR DISPLAY_FONT.ttf
// Draws the launcher's window art into OUTPUT_DIR (ui/*.png, app.png, app.ico). The output depends only
// on the program and the font: the same inputs give the same bytes, so the build is reproducible.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageWriter>
#include <QStringList>
#include <cstdio>

#include "app/views/ArtCellMap.h"
#include "tools/assetgen/Art.h"

namespace {

// The side of a cell of the window pictures' cell maps: small enough to follow a curved edge, large
// enough that the frame stays a few hundred quads.
constexpr int kArtCell = 16;

// Moves a written `part` into place at `path`.
bool Commit(const QString& part, const QString& path) {
  QFile::remove(path);
  if (!QFile::rename(part, path)) {
    std::fprintf(stderr, "assetgen: cannot move %s into place\n", qPrintable(path));
    return false;
  }
  return true;
}

// Writes through a temporary file and a rename, so an interrupted build never leaves half a picture.
bool Save(const QImage& image, const QString& path, const char* format) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QString part = path + QStringLiteral(".part");
  QImageWriter writer(part, format);
  if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
    std::fprintf(stderr, "assetgen: cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    QFile::remove(part);
    return false;
  }
  return Commit(part, path);
}

// The cell map of a window picture, beside it as <name>.cells.
bool SaveCells(const QImage& image, const QString& path) {
  const QString part = path + QStringLiteral(".part");
  QFile file(part);
  const QByteArray data = orv::launcher::views::ArtCellMap::Of(image, kArtCell).Encode();
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() || !file.flush()) {
    std::fprintf(stderr, "assetgen: cannot write %s\n", qPrintable(path));
    file.close();
    QFile::remove(part);
    return false;
  }
  file.close();
  return Commit(part, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: assetgen OUTPUT_DIR DISPLAY_FONT.ttf\n");
    return 2;
  }
  // Raster painting needs no display; text needs the application object.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString fontFile = QString::fromLocal8Bit(argv[2]);
  const int font = QFontDatabase::addApplicationFont(fontFile);
  const QStringList families = font < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(font);
  if (families.isEmpty()) {
    std::fprintf(stderr, "assetgen: cannot load the display font %s\n", qPrintable(fontFile));
    return 1;
  }

  bool ok = true;
  for (const auto& picture : orv::assetgen::DrawAll(families.first())) {
    if (picture.image.isNull()) {
      std::fprintf(stderr, "assetgen: cannot draw %s\n", qPrintable(picture.file));
      ok = false;
      continue;
    }
    const QString path = out + QLatin1Char('/') + picture.file;
    ok = Save(picture.image, path, "png") && ok;
    if (picture.file.startsWith(QStringLiteral("ui/")))
      ok = SaveCells(picture.image, path.chopped(4) + QStringLiteral(".cells")) && ok;
    if (picture.file == QStringLiteral("app.png"))
      ok = Save(picture.image.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                out + QStringLiteral("/app.ico"), "ico") &&
           ok;
  }
  return ok ? 0 : 1;
}
