#pragma once
// The window art: one function per picture, each at the pixel size the layout is built around.
#include <QImage>
#include <QString>
#include <vector>

namespace orv::assetgen {

struct Picture {
  QString file;  // path below the output folder, e.g. "ui/frame.png"
  QImage image;
};

// Every picture of the window, drawn with the display font family `display` (for the logo).
std::vector<Picture> DrawAll(const QString& display);

QImage Frame();
QImage Hero();
QImage Plaque(int width, int height, int glyph);  // glyph: 0 website, 1 rankings, 2 community, 3 settings
QImage RailFill();
QImage Orb();
QImage OrbRing();
// The orb's halo: an orange disc that fades out over its outer half.
QImage OrbHalo();
// The shaded well behind a news card's picture, `width` x `height`.
QImage NewsWell(int width, int height);
// One orb glyph (the values of viewmodels::OrbGlyph) over its glow, as the orb shows it: the 100 x 100
// design box at 116 x 116 pixels, a border for the glow around it. Empty when the glyph's path cannot
// be read.
QImage OrbGlyph(int glyph);
QImage Logo(const QString& display);
QImage WindowButton(bool close);
QImage AppIcon(const QImage& orb, const QImage& ring, int size);

}  // namespace orv::assetgen
