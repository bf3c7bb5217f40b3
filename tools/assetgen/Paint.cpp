/*
 * Works in two ways: Grain rewrites the pixels of a premultiplied image directly, while the glows
 * and the rivet draw through the caller's QPainter and restore its state afterwards. Noise fills
 * its table once from the seed; At then sums octaves from Layer, which blends the values Lattice
 * reads, and Grain turns that sum into a brightness factor. The two gradient functions return
 * brushes fixed to the coordinates of the given rectangle, so the shape they fill must use the
 * same coordinates.
 */
#include "tools/assetgen/Paint.h"

#include <QRadialGradient>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

namespace orv::assetgen {

QImage Canvas(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, so without this fill the pixels left unpainted would
  // be arbitrary.
  image.fill(Qt::transparent);
  return image;
}

void Prepare(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
}

Noise::Noise(std::uint32_t seed, double cell, int octaves) : m_cell(cell), m_octaves(octaves) {
  QRandomGenerator random(seed);
  m_values.resize(static_cast<size_t>(kSize * kSize * octaves));
  // Values are drawn in storage order, octave after octave, so changing the order or kSize changes
  // every picture made from the same seed.
  for (auto& v : m_values) v = random.generateDouble();
}

double Noise::Lattice(int x, int y, int octave) const {
  // The second modulo keeps negative coordinates in the table, since % keeps the sign in C++: -1
  // gives -1, then 255. The pattern therefore repeats every 256 cells.
  const int ix = ((x % kSize) + kSize) % kSize;
  const int iy = ((y % kSize) + kSize) % kSize;
  return m_values[static_cast<size_t>((octave * kSize + iy) * kSize + ix)];
}

double Noise::Layer(double x, double y, int octave) const {
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const int x0 = static_cast<int>(fx);
  const int y0 = static_cast<int>(fy);
  // The curve is flat at 0 and 1, which hides creases where neighbouring cells meet.
  auto smooth = [](double t) { return t * t * (3.0 - 2.0 * t); };
  const double tx = smooth(x - fx);
  const double ty = smooth(y - fy);
  const double a = Lattice(x0, y0, octave) + (Lattice(x0 + 1, y0, octave) - Lattice(x0, y0, octave)) * tx;
  const double b =
      Lattice(x0, y0 + 1, octave) + (Lattice(x0 + 1, y0 + 1, octave) - Lattice(x0, y0 + 1, octave)) * tx;
  return a + (b - a) * ty;
}

double Noise::At(double x, double y) const {
  double sum = 0.0;
  double weight = 1.0;
  double total = 0.0;
  double scale = 1.0 / m_cell;
  for (int o = 0; o < m_octaves; ++o) {
    sum += Layer(x * scale, y * scale, o) * weight;
    total += weight;
    weight *= 0.5;
    scale *= 2.0;
  }
  // Dividing by the summed weights keeps the result within [0, 1]: three octaves weigh 1 + 0.5 +
  // 0.25 = 1.75.
  return sum / total;
}

void Grain(QImage& image, const QRectF& area, const Noise& noise, double strength, double stretchX) {
  const QRect r = area.toAlignedRect().intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = line[x];
      const int a = qAlpha(p);
      if (a == 0) continue;
      // A strength of 0.2 gives factors from 0.8 to 1.2; a stretchX above 1 draws the grain out
      // horizontally.
      const double f = 1.0 + (noise.At(x / stretchX, y) - 0.5) * 2.0 * strength;
      // In premultiplied pixels no channel may exceed alpha, so brightening stops at a, not at
      // 255.
      auto c = [&](int v) { return std::clamp(static_cast<int>(v * f + 0.5), 0, a); };
      line[x] = qRgba(c(qRed(p)), c(qGreen(p)), c(qBlue(p)), a);
    }
  }
}

QLinearGradient IronEdge(const QRectF& rect) {
  QLinearGradient g(rect.topLeft(), rect.bottomRight());
  g.setColorAt(0.0, palette::GoldDim);
  g.setColorAt(0.5, palette::Bronze);
  g.setColorAt(1.0, palette::Gold);
  return g;
}

QLinearGradient GoldMetal(const QRectF& rect) {
  QLinearGradient g(rect.topLeft(), rect.bottomLeft());
  g.setColorAt(0.00, QColor(0xFF, 0xF4, 0xD0));
  g.setColorAt(0.22, palette::Gold);
  g.setColorAt(0.50, palette::GoldDim);
  g.setColorAt(0.62, palette::Bronze);
  g.setColorAt(0.80, palette::Gold);
  g.setColorAt(1.00, palette::GoldDim);
  return g;
}

void GlowStroke(QPainter& painter, const QPainterPath& path, const QColor& color, double width, int steps) {
  painter.save();
  painter.setBrush(Qt::NoBrush);
  for (int i = 0; i < steps; ++i) {
    // The max avoids 0/0 for a single step, which then draws just the widest, faintest stroke.
    const double t = static_cast<double>(i) / std::max(1, steps - 1);
    QColor c = color;
    c.setAlphaF(static_cast<float>(color.alphaF() * (0.06 + 0.30 * t * t)));
    QPen pen(c, width * (1.0 - 0.85 * t));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPath(path);
  }
  painter.restore();
}

void GlowSpot(QPainter& painter, const QPointF& centre, double radius, const QColor& color) {
  QRadialGradient g(centre, radius);
  QColor edge = color;
  // Fading to the same colour at zero alpha keeps the hue up to the rim.
  edge.setAlpha(0);
  QColor mid = color;
  mid.setAlphaF(color.alphaF() * 0.35f);
  g.setColorAt(0.0, color);
  g.setColorAt(0.4, mid);
  g.setColorAt(1.0, edge);
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(g);
  painter.drawEllipse(centre, radius, radius);
  painter.restore();
}

void Rivet(QPainter& painter, const QPointF& centre, double radius) {
  painter.save();
  painter.setPen(Qt::NoPen);
  // The shadow goes first, shifted down and right, so the head covers all but a sliver.
  painter.setBrush(QColor(0, 0, 0, 150));
  painter.drawEllipse(centre + QPointF(radius * 0.25, radius * 0.35), radius * 1.1, radius * 1.1);
  QRadialGradient head(centre - QPointF(radius * 0.35, radius * 0.4), radius * 1.6);
  head.setColorAt(0.0, QColor(0xFF, 0xE8, 0xB0));
  head.setColorAt(0.35, palette::GoldDim);
  head.setColorAt(1.0, palette::Bronze.darker(180));
  painter.setBrush(head);
  painter.drawEllipse(centre, radius, radius);
  painter.restore();
}

}  // namespace orv::assetgen
