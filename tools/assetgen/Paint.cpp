/*
 * Paints and reworks 32-bit premultiplied pictures in two ways: through a QPainter (gradient
 * brushes, glows, rivets) and straight on the pixel rows (grain, blur). Canvas gives the format
 * the pixel routines count on, where no colour channel may exceed its alpha. Grain and BlurToGlow
 * work from what is already painted, so they come after the shapes they affect. Noise holds a
 * table filled once from its seed and only read afterwards. SvgPath turns text into an outline by
 * pulling commands and numbers from SvgReader and passing arcs to SvgArc.
 */
#include "tools/assetgen/Paint.h"

#include <QRadialGradient>
#include <QRandomGenerator>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace orv::assetgen {

QImage Canvas(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, so without the fill the pixels would differ from run
  // to run.
  image.fill(Qt::transparent);
  return image;
}

void Prepare(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
}

// Each octave gets its own 256 x 256 block of random values, so the layers don't repeat one
// another's pattern.
Noise::Noise(std::uint32_t seed, double cell, int octaves) : m_cell(cell), m_octaves(octaves) {
  QRandomGenerator random(seed);
  m_values.resize(static_cast<size_t>(kSize * kSize * octaves));
  for (auto& v : m_values) v = random.generateDouble();
}

double Noise::Lattice(int x, int y, int octave) const {
  // Wraps the index so the lattice repeats every 256 cells in both directions. The second modulo
  // is for negative input: -1 % 256 is -1, plus 256 gives 255.
  const int ix = ((x % kSize) + kSize) % kSize;
  const int iy = ((y % kSize) + kSize) % kSize;
  return m_values[static_cast<size_t>((octave * kSize + iy) * kSize + ix)];
}

double Noise::Layer(double x, double y, int octave) const {
  // floor, not a plain cast, keeps the fraction within 0..1 left of zero: -0.25 lies in cell -1 at
  // 0.75.
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const int x0 = static_cast<int>(fx);
  const int y0 = static_cast<int>(fy);
  // Eases the blend so its slope is zero at both ends, which hides the lattice lines; 0.25 becomes
  // 0.15625.
  auto smooth = [](double t) { return t * t * (3.0 - 2.0 * t); };
  const double tx = smooth(x - fx);
  const double ty = smooth(y - fy);
  const double a = Lattice(x0, y0, octave) + (Lattice(x0 + 1, y0, octave) - Lattice(x0, y0, octave)) * tx;
  const double b =
      Lattice(x0, y0 + 1, octave) + (Lattice(x0 + 1, y0 + 1, octave) - Lattice(x0, y0 + 1, octave)) * tx;
  return a + (b - a) * ty;
}

// Each further octave has half the weight and half the cell size. Three octaves weigh 1 + 0.5 +
// 0.25 = 1.75, and dividing by that total keeps the result in the range of the table. At least one
// octave is needed for the division.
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
  return sum / total;
}

void Grain(QImage& image, const QRectF& area, const Noise& noise, double strength, double stretchX) {
  // Rounds the area outwards to whole pixels, then cuts it to the picture so scanLine and the row
  // index stay in range. An area wholly outside leaves an empty rectangle and the loops don't run.
  const QRect r = area.toAlignedRect().intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = line[x];
      const int a = qAlpha(p);
      if (a == 0) continue;
      // Noise of 0.5 leaves the colour alone. With strength 0.2, noise 0.75 gives a factor of 1.1,
      // so 100 becomes 110. A stretchX above 1 draws the grain out sideways.
      const double f = 1.0 + (noise.At(x / stretchX, y) - 0.5) * 2.0 * strength;
      // The upper limit is the pixel's alpha, not 255, because a premultiplied channel above its
      // alpha is invalid.
      auto c = [&](int v) { return std::clamp(static_cast<int>(v * f + 0.5), 0, a); };
      line[x] = qRgba(c(qRed(p)), c(qGreen(p)), c(qBlue(p)), a);
    }
  }
}

// The gradient is fixed to the coordinates of `rect`, so pass the bounds of the shape being
// painted; anything beyond them takes the end colours.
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
    // t runs from 0 to 1 over the strokes: the width falls to 15% while the alpha rises from 6% to
    // 36% of the colour's own. The strokes overlap, so the middle builds up brightest. A single
    // step gives t = 0, one wide faint stroke.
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
  edge.setAlpha(0);
  QColor mid = color;
  // Makes the glow drop faster than a straight fade, which would still have 60% of the alpha at
  // this stop.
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
  painter.setBrush(QColor(0, 0, 0, 150));
  // The shadow goes down first, slightly larger and shifted down and right, so only a crescent
  // shows past the head.
  painter.drawEllipse(centre + QPointF(radius * 0.25, radius * 0.35), radius * 1.1, radius * 1.1);
  // The highlight sits about 0.53 radii off centre, so the farthest rim is about 1.53 radii away
  // and the 1.6 reach shades the whole head.
  QRadialGradient head(centre - QPointF(radius * 0.35, radius * 0.4), radius * 1.6);
  head.setColorAt(0.0, QColor(0xFF, 0xE8, 0xB0));
  head.setColorAt(0.35, palette::GoldDim);
  head.setColorAt(1.0, palette::Bronze.darker(180));
  painter.setBrush(head);
  painter.drawEllipse(centre, radius, radius);
  painter.restore();
}

namespace {

// Reads the numbers of SVG path data: separated by commas or white space.
class SvgReader {
 public:
  explicit SvgReader(std::string_view data) : m_data(data) {}

  void SkipSpace() {
    while (m_at < m_data.size() && (m_data[m_at] == ' ' || m_data[m_at] == ',' || m_data[m_at] == '\n'))
      ++m_at;
  }
  bool AtEnd() {
    SkipSpace();
    return m_at >= m_data.size();
  }
  // Doesn't check the bounds: call it only after AtEnd has returned false, which also skips the
  // separators before the letter.
  char Command() { return m_data[m_at++]; }
  // Moves on only when a number was read, stopping at the first character that doesn't belong to
  // it, so "12L" yields 12 and leaves the L. Arc flags need a separator: "01" reads as the single
  // number 1.
  std::optional<double> Number() {
    SkipSpace();
    double value = 0;
    const char* begin = m_data.data() + m_at;
    const auto [end, error] = std::from_chars(begin, m_data.data() + m_data.size(), value);
    if (error != std::errc()) return std::nullopt;
    m_at += static_cast<size_t>(end - begin);
    return value;
  }

 private:
  std::string_view m_data;
  size_t m_at = 0;
};

// The angle in degrees from `u` to `v`.
double AngleBetween(double ux, double uy, double vx, double vy) {
  return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy) * 180.0 / std::numbers::pi;
}

// Appends the SVG arc from the path's current point to `to` (radius `r`, the large-arc and sweep
// flags) through the centre form QPainterPath takes.
void SvgArc(QPainterPath& path, double r, bool large, bool sweep, QPointF to) {
  const QPointF from = path.currentPosition();
  const double hx = (from.x() - to.x()) / 2;
  const double hy = (from.y() - to.y()) / 2;
  const double half2 = hx * hx + hy * hy;
  // Equal end points draw nothing, and the division by half2 below needs a chord of some length.
  if (half2 == 0) return;
  // A radius too short to span the chord grows to half of it, which puts the centre at the
  // midpoint.
  r = std::max(std::abs(r), std::sqrt(half2));
  // Two circles fit the chord, and the flags pick one. From (10, 0) to (0, 10) with r = 10 and
  // sweep alone set, root is 1, the centre (0, 0), start 0 and delta 90. With large set too, root
  // is -1, the centre (10, 10), and delta goes from -90 to 270 below.
  const double root = std::sqrt(std::max(0.0, (r * r - half2) / half2)) * (large == sweep ? -1 : 1);
  const double cxp = root * hy;
  const double cyp = -root * hx;
  const QPointF centre(cxp + (from.x() + to.x()) / 2, cyp + (from.y() + to.y()) / 2);
  const double start = AngleBetween(1, 0, (hx - cxp) / r, (hy - cyp) / r);
  double delta = AngleBetween((hx - cxp) / r, (hy - cyp) / r, (-hx - cxp) / r, (-hy - cyp) / r);
  if (!sweep && delta > 0) delta -= 360;
  if (sweep && delta < 0) delta += 360;
  // SVG's angles turn clockwise on the screen, QPainterPath's counter-clockwise.
  path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -start, -delta);
}

}  // namespace

std::optional<QPainterPath> SvgPath(std::string_view data) {
  QPainterPath path;
  SvgReader in(data);
  while (!in.AtEnd()) {
    const char command = in.Command();
    if (command == 'Z') {
      path.closeSubpath();
      continue;
    }
    const int count = command == 'M' || command == 'L'   ? 2
                      : command == 'H' || command == 'V' ? 1
                      : command == 'A'                   ? 7
                                                         : 0;
    // Every group of numbers needs its own letter: in "L 1 2 3 4" the 3 is taken as a command and
    // refused, as are lower-case letters.
    if (count == 0) return std::nullopt;
    double v[7];
    for (int i = 0; i < count; ++i) {
      const auto number = in.Number();
      if (!number) return std::nullopt;
      v[i] = *number;
    }
    const QPointF at = path.currentPosition();
    switch (command) {
      case 'M': path.moveTo(v[0], v[1]); break;
      case 'L': path.lineTo(v[0], v[1]); break;
      case 'H': path.lineTo(v[0], at.y()); break;
      case 'V': path.lineTo(at.x(), v[0]); break;
      default:
        // Only A gets here. Its numbers are two radii, rotation, large-arc flag, sweep flag and
        // end point; an ellipse or a rotation is refused.
        if (v[0] != v[1] || v[2] != 0) return std::nullopt;
        SvgArc(path, v[0], v[3] != 0, v[4] != 0, QPointF(v[5], v[6]));
    }
  }
  return path;
}

void BlurToGlow(QImage& image, double sigma, const QColor& color) {
  const int w = image.width();
  const int h = image.height();
  // Beyond three deviations the weights are negligible. A sigma of 2 gives a reach of 6 and 13
  // weights; sigma must be above zero, since the kernel divides by it.
  const int reach = static_cast<int>(std::ceil(sigma * 3));
  std::vector<double> kernel(static_cast<size_t>(2 * reach + 1));
  double sum = 0;
  for (int i = -reach; i <= reach; ++i) {
    kernel[static_cast<size_t>(i + reach)] = std::exp(-i * i / (2 * sigma * sigma));
    sum += kernel[static_cast<size_t>(i + reach)];
  }
  // Makes the weights add up to 1, so the inside of a large opaque area keeps its full alpha.
  for (auto& k : kernel) k /= sum;

  std::vector<double> alpha(static_cast<size_t>(w * h));
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) alpha[static_cast<size_t>(y * w + x)] = qAlpha(line[x]) / 255.0;
  }
  // One pass along the rows, one along the columns; beyond the edges counts as transparent.
  auto pass = [&](bool rows) {
    // Results go to a separate buffer because neighbours still need the unblurred values; the swap
    // then feeds them to the next pass.
    std::vector<double> out(alpha.size(), 0.0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double acc = 0;
        for (int i = -reach; i <= reach; ++i) {
          const int sx = rows ? x + i : x;
          const int sy = rows ? y : y + i;
          // The skipped weight isn't shared out again, so glow near an edge comes out dimmer and
          // cut off. Leave a transparent border of about `reach` pixels around the shape.
          if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
          acc += kernel[static_cast<size_t>(i + reach)] * alpha[static_cast<size_t>(sy * w + sx)];
        }
        out[static_cast<size_t>(y * w + x)] = acc;
      }
    alpha.swap(out);
  };
  pass(true);
  pass(false);

  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const double a = std::clamp(alpha[static_cast<size_t>(y * w + x)] * color.alphaF(), 0.0, 1.0);
      // Stores premultiplied colour: 255 at alpha 0.5 becomes 128. The picture's former colours
      // are dropped; only their alpha counted.
      auto channel = [a](int c) { return static_cast<int>(c * a + 0.5); };
      line[x] = qRgba(channel(color.red()), channel(color.green()), channel(color.blue()),
                      static_cast<int>(a * 255 + 0.5));
    }
  }
}

}  // namespace orv::assetgen
