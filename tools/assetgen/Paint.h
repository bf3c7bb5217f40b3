#pragma once
// Drawing helpers the window art shares: blank canvases, seeded grain, the iron and gold brushes, glows
// and rivets. Everything is deterministic: the same arguments give the same pixels.
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orv::assetgen {

// The launcher's palette.
namespace palette {
inline const QColor Gold{0xF2, 0xC4, 0x6B};
inline const QColor GoldDim{0xB8, 0x8A, 0x45};
inline const QColor Bronze{0x5A, 0x2A, 0x10};
inline const QColor Ember{0xFF, 0x6A, 0x1A};
inline const QColor Accent{0xFF, 0x7A, 0x1A};
inline const QColor Hot{0xFF, 0xE6, 0x96};
inline const QColor Ash{0xD9, 0xC9, 0xB8};
inline const QColor IronDeep{0x12, 0x07, 0x04};
inline const QColor IronDark{0x1C, 0x0D, 0x08};
inline const QColor Iron{0x2E, 0x1A, 0x12};
inline const QColor IronLight{0x4A, 0x30, 0x22};
}  // namespace palette

// A transparent premultiplied canvas.
QImage Canvas(int width, int height);

// A painter with antialiasing and smooth transforms switched on.
void Prepare(QPainter& painter);

// Smooth value noise in [0, 1] on a lattice of `cell` pixels, `octaves` layers, from `seed`.
class Noise {
 public:
  Noise(std::uint32_t seed, double cell, int octaves = 3);
  double At(double x, double y) const;

 private:
  double Lattice(int x, int y, int octave) const;
  double Layer(double x, double y, int octave) const;

  static constexpr int kSize = 256;
  std::vector<double> m_values;
  double m_cell;
  int m_octaves;
};

// Darkens and lightens the colour of every painted pixel inside `area` by up to `strength` (0..1)
// with the noise, keeping alpha: the grain of cast and hammered metal.
void Grain(QImage& image, const QRectF& area, const Noise& noise, double strength, double stretchX = 1.0);

// The iron-edge gradient across `rect`, corner to corner: dim gold, dark bronze, gold.
QLinearGradient IronEdge(const QRectF& rect);

// A vertical polished-metal gradient across `rect`: highlights at the top and the lower third.
QLinearGradient GoldMetal(const QRectF& rect);

// A soft glow along `path`: the path stroked `steps` times, wide and faint to narrow and strong.
void GlowStroke(QPainter& painter, const QPainterPath& path, const QColor& color, double width, int steps);

// A round glow: `color` at the centre fading to transparent at `radius`.
void GlowSpot(QPainter& painter, const QPointF& centre, double radius, const QColor& color);

// A domed rivet head of `radius` at `centre`, lit from the top left.
void Rivet(QPainter& painter, const QPointF& centre, double radius);

// The outline given by SVG path data of absolute M, L, H, V, A (circular, unrotated) and Z commands;
// no value for anything else, so a glyph the reader cannot draw stops the build.
std::optional<QPainterPath> SvgPath(std::string_view data);

// Blurs the alpha of every pixel with a Gaussian of deviation `sigma` pixels and fills the picture
// with `color` at that alpha: the soft glow of whatever was painted.
void BlurToGlow(QImage& image, double sigma, const QColor& color);

// Multiplies the alpha of every pixel by `factor(x, y)` in [0, 1].
template <typename Factor>
void ScaleAlpha(QImage& image, Factor factor) {
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const double f = factor(x, y);
      if (f >= 1.0) continue;
      const QRgb p = line[x];
      auto scale = [f](int c) { return static_cast<int>(c * (f <= 0.0 ? 0.0 : f) + 0.5); };
      line[x] = qRgba(scale(qRed(p)), scale(qGreen(p)), scale(qBlue(p)), scale(qAlpha(p)));
    }
  }
}

}  // namespace orv::assetgen
