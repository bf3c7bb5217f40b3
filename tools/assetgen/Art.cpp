/*
 * Paints the launcher's pictures with QPainter and hands them back in memory as a list of file
 * names and images. Each drawing function makes a canvas, paints from back to front and returns
 * the image; the small path builders at the top supply outlines, cracks, ridges and glyphs to
 * them. Where a picture needs texture, painting ends, Grain or a pixel loop changes the image, and
 * a new painting session on the same image adds the details above it. A painter that begins again
 * has lost its clip, transform and pen, so Prepare and any clip or transform are set once more.
 * Random shapes come from generators with fixed seeds, so the number and order of draws are part
 * of the design. Sizes are written as plain numbers, several of which have to agree between
 * functions.
 */
#include "tools/assetgen/Art.h"

#include <QConicalGradient>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/views/OrbGlyphPaths.h"
#include "tools/assetgen/Paint.h"

namespace orv::assetgen {
namespace {

using namespace palette;
constexpr double kPi = std::numbers::pi;

// The colour is taken by value, so a palette constant passed in keeps its own alpha. Alpha runs
// from 0 to 255.
QColor WithAlpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

// The edges may be given in falling order, which turns the ramp round, but they must differ or the
// division has no result. Hero fades its foot with edges 924 and 624: row 624 gives t = 1 and full
// strength, row 774 gives t = 0.5 and a half, row 924 gives 0.
double SmoothStep(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// A rectangle with its corners cut at 45 degrees.
QPainterPath Chamfered(const QRectF& r, double cut) {
  // The eight corners run clockwise from the top edge. The cut has to stay below half the shorter
  // side, or the edges run backwards and the outline crosses itself.
  QPainterPath path;
  path.moveTo(r.left() + cut, r.top());
  path.lineTo(r.right() - cut, r.top());
  path.lineTo(r.right(), r.top() + cut);
  path.lineTo(r.right(), r.bottom() - cut);
  path.lineTo(r.right() - cut, r.bottom());
  path.lineTo(r.left() + cut, r.bottom());
  path.lineTo(r.left(), r.bottom() - cut);
  path.lineTo(r.left(), r.top() + cut);
  path.closeSubpath();
  return path;
}

// The outline of the window frame: a chamfered slab with a raised crest under the logo.
QPainterPath FrameOutline(double inset) {
  // A positive inset shrinks the outline and a negative one grows it, which is how the shadow and
  // the outer line are made. The corner cut shrinks by 0.6 per unit of inset, close to the 0.586
  // (2 minus the root of 2) that keeps a 45 degree edge at the same distance as the straight ones,
  // so the rim stays evenly wide round the corners.
  const QRectF slab(168 + inset, 214 + inset, 1284 - 2 * inset, 628 - 2 * inset);
  QPainterPath path = Chamfered(slab, 34 - inset * 0.6);
  QPainterPath crest;
  crest.moveTo(604 + inset * 1.4, 215);
  crest.lineTo(648 + inset * 0.6, 176 + inset);
  crest.lineTo(888 - inset * 0.6, 176 + inset);
  crest.lineTo(932 - inset * 1.4, 215);
  // The foot of the crest reaches one unit below the slab's top edge, so the two shapes overlap
  // and united() joins them into one outline. At an inset of 18 the foot is at 233 and the slab
  // begins at 232.
  crest.lineTo(932 - inset * 1.4, 214 + inset + 1);
  crest.lineTo(604 + inset * 1.4, 214 + inset + 1);
  crest.closeSubpath();
  return path.united(crest).simplified();
}

// A crack glowing with embers: a seeded random walk from `start` heading along `angle`.
QPainterPath Crack(QRandomGenerator& random, QPointF start, double angle, int segments, double step) {
  QPainterPath path(start);
  QPointF at = start;
  for (int i = 0; i < segments; ++i) {
    // The angle is in radians and each segment turns by at most 0.45, about 26 degrees, either way
    // from the last heading. One number is drawn per segment, so a different segment count also
    // shifts what the generator gives to later callers.
    angle += (random.generateDouble() - 0.5) * 0.9;
    at += QPointF(std::cos(angle) * step, std::sin(angle) * step);
    path.lineTo(at);
  }
  return path;
}

void EmberCrack(QPainter& p, const QPainterPath& crack) {
  GlowStroke(p, crack, WithAlpha(Ember, 200), 16, 6);
  p.save();
  // A crack is an open path, and drawPath would fill it as if its ends were joined if the caller's
  // brush were still set.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(WithAlpha(Hot, 230), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(crack);
  p.restore();
}

// A ridge line across [x0, x1] around `base`, rising and falling by up to `amplitude`.
QPainterPath Ridge(QRandomGenerator& random, double x0, double x1, double base, double amplitude, double step,
                   double bottom) {
  // The path starts and ends at `bottom`, so the ridge line becomes the upper edge of a closed
  // silhouette that can be filled.
  QPainterPath path(QPointF(x0, bottom));
  double y = base;
  // The loop runs up to one step beyond x1, so the ridge still covers x1 when the width is no
  // multiple of the step. From 40 to 1070 in steps of 22 it makes 48 points and takes as many
  // numbers from the generator.
  for (double x = x0; x <= x1 + step; x += step) {
    y += (random.generateDouble() - 0.5) * amplitude * 0.5;
    // y grows downwards, so the limits are uneven on purpose of shape: peaks may rise by the full
    // amplitude, valleys sink by only 0.4 of it. A base of 600 with an amplitude of 110 stays
    // between 490 and 644.
    y = std::clamp(y, base - amplitude, base + amplitude * 0.4);
    path.lineTo(x, y);
  }
  path.lineTo(x1 + step, bottom);
  path.closeSubpath();
  return path;
}

// Builds the glyph up in layers: a glow, a dark outline moved down by 1.5 as a shadow, then the
// gold shape with a thin edge. `box` only sets the extent of the glow and of the gold; it neither
// scales nor clips the glyph. The caller's pen and brush are restored.
void FillGlyph(QPainter& p, const QPainterPath& glyph, const QRectF& box) {
  p.save();
  GlowSpot(p, box.center(), box.width() * 0.85, WithAlpha(Ember, 110));
  p.setPen(QPen(QColor(0x1A, 0x08, 0x04, 220), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(glyph.translated(0, 1.5));
  p.setPen(QPen(QColor(0x2A, 0x10, 0x06), 1.2));
  p.setBrush(GoldMetal(box));
  p.drawPath(glyph);
  p.restore();
}

// A ring of `width` around the circle of `radius` (filled, so it can take the gold brush).
QPainterPath RingPath(QPointF c, double radius, double width) {
  QPainterPath path;
  // With this fill rule the inner ellipse becomes a hole. `radius` is the middle of the band: a
  // radius of 132 with a width of 9 fills from 127.5 to 136.5.
  path.setFillRule(Qt::OddEvenFill);
  path.addEllipse(c, radius + width / 2, radius + width / 2);
  path.addEllipse(c, radius - width / 2, radius - width / 2);
  return path;
}

QPainterPath GlobeGlyph(QPointF c) {
  QPainterPath g;
  g.setFillRule(Qt::WindingFill);
  QPainterPathStroker stroker;
  stroker.setWidth(5.0);
  stroker.setCapStyle(Qt::RoundCap);
  QPainterPath lines;
  lines.addEllipse(c, 27, 27);
  lines.addEllipse(c, 11, 27);
  lines.moveTo(c.x(), c.y() - 27);
  lines.lineTo(c.x(), c.y() + 27);
  lines.moveTo(c.x() - 27, c.y());
  lines.lineTo(c.x() + 27, c.y());
  lines.moveTo(c.x() - 23, c.y() - 13);
  lines.quadTo(c.x(), c.y() - 8, c.x() + 23, c.y() - 13);
  lines.moveTo(c.x() - 23, c.y() + 13);
  lines.quadTo(c.x(), c.y() + 8, c.x() + 23, c.y() + 13);
  // The strokes cross one another; simplified() merges them, so that FillGlyph's pen follows the
  // outer contour and does not draw edges across the crossings.
  return stroker.createStroke(lines).simplified();
}

QPainterPath CrownGlyph(QPointF c) {
  QPolygonF crown;
  crown << QPointF(-28, 12) << QPointF(-30, -16) << QPointF(-14, 0) << QPointF(0, -26) << QPointF(14, 0)
        << QPointF(30, -16) << QPointF(28, 12);
  QPainterPath g;
  g.addPolygon(crown.translated(c));
  // addPolygon leaves the outline open. Closing it adds the bottom edge from (28, 12) back to
  // (-28, 12), which the pen in FillGlyph would otherwise leave out.
  g.closeSubpath();
  g.addRoundedRect(QRectF(c.x() - 29, c.y() + 16, 58, 9), 2, 2);
  for (const QPointF tip : {QPointF(-30, -20), QPointF(0, -31), QPointF(30, -20)})
    g.addEllipse(c + tip, 4.5, 4.5);
  return g.simplified();
}

QPainterPath BubbleGlyph(QPointF c) {
  QPainterPath g;
  g.setFillRule(Qt::OddEvenFill);
  QPainterPath bubble;
  bubble.addRoundedRect(QRectF(c.x() - 30, c.y() - 24, 60, 40), 13, 13);
  QPainterPath tail;
  // The tail begins inside the bubble, whose lower edge is at c.y() + 16, so the union has a
  // single outline with no seam between the two.
  tail.moveTo(c.x() - 16, c.y() + 10);
  tail.lineTo(c.x() - 22, c.y() + 28);
  tail.lineTo(c.x() - 2, c.y() + 12);
  tail.closeSubpath();
  g = bubble.united(tail);
  QPainterPath dots;
  for (int i = -1; i <= 1; ++i) dots.addEllipse(QPointF(c.x() + i * 14, c.y() - 4), 4.8, 4.8);
  // The dots are cut out as holes, so the plaque's face shows through them and FillGlyph outlines
  // them as well.
  return g.subtracted(dots);
}

QPainterPath GearGlyph(QPointF c) {
  QPolygonF teeth;
  const int count = 8;
  for (int i = 0; i < count * 4; ++i) {
    // Every tooth takes four points: root, tip, tip, root. i / 4.0 keeps the fraction, so the
    // first tooth has base angles of -90, -78.75, -67.5 and -56.25 degrees. The spread of 0.11
    // radians, about 6.3 degrees, then widens the tip to run from about -85 to -61 degrees at
    // radius 29.
    const double a = (i / 4.0) * 2 * kPi / count - kPi / 2;
    const int phase = i % 4;
    const double r = (phase == 1 || phase == 2) ? 29.0 : 21.5;
    const double spread = (phase == 0 || phase == 1) ? -0.11 : 0.11;
    teeth << QPointF(c.x() + std::cos(a + spread) * r, c.y() + std::sin(a + spread) * r);
  }
  QPainterPath g;
  g.addPolygon(teeth);
  g.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(c, 9.5, 9.5);
  return g.subtracted(hole);
}

}  // namespace

QImage Frame() {
  QImage img = Canvas(1536, 1024);
  QPainter p(&img);
  Prepare(p);
  QRandomGenerator random(0x0F12A4E1u);

  const QPainterPath outer = FrameOutline(0);
  const QPainterPath inner = FrameOutline(18);

  // Shadow under the slab, so its silhouette reads over any desktop.
  p.setPen(Qt::NoPen);
  // Eight outlines, from 0 to 14 units outside the slab, overlap at alpha 16 each. The shadow adds
  // up to about 40 per cent where all eight lie on one another and thins out to 6 per cent at the
  // outermost, which gives a soft edge without a blur.
  for (int i = 0; i < 8; ++i) {
    p.setBrush(QColor(0, 0, 0, 16));
    p.drawPath(FrameOutline(-2.0 * i).translated(0, 8));
  }

  // The iron rim.
  QLinearGradient rim(QPointF(168, 176), QPointF(1452, 842));
  rim.setColorAt(0.0, IronLight);
  rim.setColorAt(0.35, Iron);
  rim.setColorAt(0.7, IronDark);
  rim.setColorAt(1.0, IronLight);
  p.setBrush(rim);
  p.drawPath(outer);

  // The recessed inner panel.
  QLinearGradient panel(QPointF(0, 190), QPointF(0, 826));
  panel.setColorAt(0.0, QColor(0x1C, 0x0C, 0x08));
  panel.setColorAt(0.6, QColor(0x16, 0x0A, 0x07));
  panel.setColorAt(1.0, QColor(0x22, 0x0C, 0x06));
  p.setBrush(panel);
  p.drawPath(inner);
  // Grain is given the image and not the painter, so painting is closed first. What is drawn after
  // the second begin() lies above the grain and keeps its sharp lines.
  p.end();

  Grain(img, QRectF(0, 150, 1536, 720), Noise(0x5EED0001u, 5.0, 3), 0.22);
  Grain(img, QRectF(0, 150, 1536, 720), Noise(0x5EED0002u, 90.0, 2), 0.18);

  p.begin(&img);
  Prepare(p);
  // Warm light from the forge behind the orb, and a cooler corner at the top left.
  p.setClipPath(inner);
  GlowSpot(p, QPointF(1200, 700), 460, QColor(0xFF, 0x6A, 0x1A, 46));
  GlowSpot(p, QPointF(520, 520), 520, QColor(0x60, 0x20, 0x0A, 40));
  // The strokes below are centred on `inner`; with the clip still set they would lose their outer
  // half.
  p.setClipping(false);

  // Panel edge: a dark groove, a dim gold line and a faint highlight inside it.
  p.setBrush(Qt::NoBrush);
  // Two strokes on the same line make the groove: black 4 wide, then gold 2 wide over its middle,
  // leaving one unit of black on each side. The highlight at an inset of 22 runs 4 units further
  // in.
  p.setPen(QPen(QColor(0, 0, 0, 190), 4));
  p.drawPath(inner);
  p.setPen(QPen(WithAlpha(GoldDim, 215), 2));
  p.drawPath(inner);
  p.setPen(QPen(WithAlpha(Gold, 60), 1));
  p.drawPath(FrameOutline(22));

  // The bright outer edge of the rim.
  QPen edge(QBrush(IronEdge(QRectF(168, 176, 1284, 666))), 3);
  edge.setJoinStyle(Qt::MiterJoin);
  p.setPen(edge);
  p.drawPath(outer);
  p.setPen(QPen(QColor(0, 0, 0, 160), 1));
  p.drawPath(FrameOutline(-1.5));

  // Gold brackets in the corners of the panel.
  p.setPen(QPen(WithAlpha(Gold, 200), 2.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  // These numbers repeat FrameOutline(18) without the crest: 168 + 18, 214 + 18, 1284 - 36 and 628
  // - 36, with a cut of 34 - 10.8 rounded to 23. They have to change together with the outline, or
  // the brackets leave the panel's corners.
  const QRectF in(186, 232, 1248, 592);
  const double arm = 64;
  const double cut = 23;
  // sx and sy point from each corner into the panel, so one bracket is mirrored four ways. At the
  // top left o is (194, 240), and the line runs from (258, 240) to (217, 240), slants to (194,
  // 263) and ends at (194, 304).
  for (const auto& [corner, sx, sy] :
       {std::tuple{in.topLeft(), 1.0, 1.0}, std::tuple{in.topRight(), -1.0, 1.0},
        std::tuple{in.bottomLeft(), 1.0, -1.0}, std::tuple{in.bottomRight(), -1.0, -1.0}}) {
    QPainterPath bracket;
    const QPointF o = corner + QPointF(sx * 8, sy * 8);
    bracket.moveTo(o + QPointF(sx * arm, 0));
    bracket.lineTo(o + QPointF(sx * cut, 0));
    bracket.lineTo(o + QPointF(0, sy * cut));
    bracket.lineTo(o + QPointF(0, sy * arm));
    p.drawPath(bracket);
    Rivet(p, o + QPointF(sx * (arm + 10), 0), 3.2);
    Rivet(p, o + QPointF(0, sy * (arm + 10)), 3.2);
  }

  // Rivets along the rim.
  for (double x = 250; x <= 1380; x += 94) {
    // Skips x = 626, 720, 814 and 908, and for both rows, so the lower edge has the same gap as
    // the upper one and stays symmetrical with it.
    if (x < 950 && x > 590) continue;  // the crest
    Rivet(p, QPointF(x, 223), 4.2);
    Rivet(p, QPointF(x, 833), 4.2);
  }
  // The rivets sit in the middle of the 18 unit rim: 177 lies between 168 and 186, 1443 between
  // 1434 and 1452, just as 223 and 833 do for the rows above and below.
  for (double y = 290; y <= 770; y += 96) {
    Rivet(p, QPointF(177, y), 4.2);
    Rivet(p, QPointF(1443, y), 4.2);
  }
  for (double x : {664.0, 872.0}) Rivet(p, QPointF(x, 195), 4.6);
  // Crest filigree: a gold line and a diamond at the centre.
  p.setPen(QPen(WithAlpha(Gold, 170), 1.5));
  p.drawLine(QPointF(680, 188), QPointF(856, 188));
  QPolygonF diamond;
  diamond << QPointF(768, 181) << QPointF(776, 188) << QPointF(768, 195) << QPointF(760, 188);
  p.setBrush(WithAlpha(Ember, 230));
  p.drawPolygon(diamond);

  // The channel the two progress rails fill: rows 715 to 799, from x 234 to 1145.
  const QRectF channel(224, 705, 931, 104);
  QLinearGradient groove(channel.topLeft(), channel.bottomLeft());
  groove.setColorAt(0.0, QColor(0x04, 0x02, 0x01));
  groove.setColorAt(0.3, QColor(0x0C, 0x05, 0x03));
  groove.setColorAt(1.0, QColor(0x14, 0x08, 0x05));
  p.setPen(Qt::NoPen);
  p.setBrush(groove);
  p.drawRoundedRect(channel, 9, 9);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QBrush(IronEdge(channel)), 2));
  p.drawRoundedRect(channel.adjusted(-1, -1, 1, 1), 10, 10);
  p.setPen(QPen(WithAlpha(Bronze, 200), 2));
  // The divider is at 715 + 50, where RailFill's upper band ends and its lower one begins.
  p.drawLine(QPointF(232, 765), QPointF(1147, 765));
  p.setPen(QPen(WithAlpha(GoldDim, 90), 1));
  for (int i = 1; i < 10; ++i) {
    // 91.1 is a tenth of the 911 unit rail, so the nine ticks mark 10 to 90 per cent, from x =
    // 325.1 to 1053.9.
    const double x = 234 + i * 91.1;
    p.drawLine(QPointF(x, 800), QPointF(x, 806));
  }

  // Ember-lit cracks in the iron.
  EmberCrack(p, Crack(random, QPointF(190, 812), -0.4, 9, 14));
  EmberCrack(p, Crack(random, QPointF(1160, 838), -1.9, 6, 12));
  EmberCrack(p, Crack(random, QPointF(1448, 520), 3.0, 5, 12));
  EmberCrack(p, Crack(random, QPointF(420, 216), 1.3, 4, 10));
  p.end();
  return img;
}

QImage Hero() {
  const int w = 1106;
  const int h = 924;
  QImage img = Canvas(w, h);
  QPainter p(&img);
  Prepare(p);
  QRandomGenerator random(0x4E20A7C3u);

  // A pointed arch opening onto a burning sky.
  QPainterPath arch;
  arch.moveTo(64, h);
  arch.lineTo(64, 400);
  arch.cubicTo(64, 190, 300, 70, 553, 22);
  arch.cubicTo(806, 70, 1042, 190, 1042, 400);
  arch.lineTo(1042, h);
  arch.closeSubpath();

  // Everything up to the call that lifts the clip is cut to the opening, which lets the sky fill
  // the whole canvas and the ridges run past the sides of the arch.
  p.setClipPath(arch);
  QLinearGradient sky(QPointF(0, 22), QPointF(0, 720));
  sky.setColorAt(0.00, QColor(0x0C, 0x04, 0x06));
  sky.setColorAt(0.35, QColor(0x2A, 0x0A, 0x07));
  sky.setColorAt(0.70, QColor(0x8A, 0x2A, 0x0A));
  sky.setColorAt(0.88, QColor(0xFF, 0x7A, 0x1A));
  sky.setColorAt(1.00, QColor(0xFF, 0xC4, 0x6C));
  p.fillRect(QRectF(0, 0, w, h), sky);
  p.end();
  // Streaks of smoke across the sky.
  Grain(img, QRectF(0, 0, w, 700), Noise(0x5EED0101u, 40.0, 3), 0.45, 7.0);
  p.begin(&img);
  Prepare(p);
  // Ending the painter dropped the clip, so it is set again before the sun and the mountains.
  p.setClipPath(arch);

  // The ember sun low over the mountains.
  GlowSpot(p, QPointF(610, 640), 430, QColor(0xFF, 0x8A, 0x2A, 150));
  GlowSpot(p, QPointF(610, 640), 120, QColor(0xFF, 0xE6, 0x96, 230));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xFF, 0xF1, 0xC8, 235));
  p.drawEllipse(QPointF(610, 640), 52, 52);

  // Three ranges of mountains, far to near.
  QLinearGradient far(QPointF(0, 480), QPointF(0, 760));
  far.setColorAt(0, QColor(0x4A, 0x16, 0x0A));
  far.setColorAt(1, QColor(0x24, 0x0A, 0x06));
  p.setBrush(far);
  // The ranges are painted far to near, each covering the foot of the one behind. They and the
  // embers draw from the same generator, so another step width here also moves everything random
  // that comes later.
  p.drawPath(Ridge(random, 40, 1070, 600, 110, 22, h));
  p.setBrush(QColor(0x1A, 0x08, 0x05));
  p.drawPath(Ridge(random, 40, 1070, 712, 120, 30, h));

  // The citadel on its crag.
  QPainterPath citadel;
  citadel.moveTo(250, 780);
  citadel.lineTo(300, 600);
  citadel.lineTo(560, 600);
  citadel.lineTo(620, 780);
  citadel.closeSubpath();
  struct Tower {
    double x, top, width;
  };
  // x is the tower's centre line. The tower at 440 is 62 wide, from 409 to 471, and its roof
  // overhangs by 6 on each side and peaks at 330 - 77.5 = 252.5. The walls go down to 620, 20
  // below the flat top of the crag at 600, so no gap opens between them.
  for (const Tower t : {Tower{300, 470, 44}, Tower{362, 400, 54}, Tower{440, 330, 62}, Tower{518, 430, 46},
                        Tower{560, 505, 36}}) {
    citadel.addRect(QRectF(t.x - t.width / 2, t.top, t.width, 620 - t.top));
    QPainterPath roof;
    roof.moveTo(t.x - t.width / 2 - 6, t.top);
    roof.lineTo(t.x, t.top - t.width * 1.25);
    roof.lineTo(t.x + t.width / 2 + 6, t.top);
    roof.closeSubpath();
    citadel.addPath(roof);
  }
  p.setBrush(QColor(0x0D, 0x04, 0x03));
  p.drawPath(citadel.simplified());
  // Lit windows.
  p.setBrush(QColor(0xFF, 0xB4, 0x5C));
  // The first five windows lie on the towers' centre lines and have to move with the table above.
  for (const QPointF win : {QPointF(440, 380), QPointF(440, 420), QPointF(362, 450), QPointF(518, 470),
                            QPointF(300, 510), QPointF(400, 560), QPointF(480, 560)}) {
    GlowSpot(p, win, 14, QColor(0xFF, 0x8A, 0x2A, 150));
    p.setBrush(QColor(0xFF, 0xC4, 0x6C));
    p.drawRoundedRect(QRectF(win.x() - 3, win.y() - 6, 6, 11), 2, 2);
  }

  // The near ground.
  p.setBrush(QColor(0x08, 0x03, 0x02));
  p.drawPath(Ridge(random, 40, 1070, 820, 60, 18, h));

  // Embers rising from the fires below.
  for (int i = 0; i < 140; ++i) {
    const QPointF at(80 + random.generateDouble() * 940, 260 + random.generateDouble() * 620);
    // The product of two random numbers favours small values: radii range from 0.8 to 4 but
    // average 1.6, so large embers are rare.
    const double r = 0.8 + random.generateDouble() * random.generateDouble() * 3.2;
    GlowSpot(p, at, r * 4, QColor(0xFF, 0x6A, 0x1A, 110));
    p.setBrush(random.generateDouble() < 0.5 ? QColor(0xFF, 0xE6, 0x96) : QColor(0xFF, 0x9A, 0x3A));
    p.drawEllipse(at, r, r);
  }
  // The iron stroke is centred on the edge of the opening, so the clip would hide its outer half.
  p.setClipping(false);

  // The iron arch around the opening, with a gold inner line and a keystone.
  QPainterPath rimLine;
  // This follows the same curve as `arch` but is left open; a closed path would draw an iron bar
  // along the bottom of the picture.
  rimLine.moveTo(64, h);
  rimLine.lineTo(64, 400);
  rimLine.cubicTo(64, 190, 300, 70, 553, 22);
  rimLine.cubicTo(806, 70, 1042, 190, 1042, 400);
  rimLine.lineTo(1042, h);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0, 0, 0, 150), 34, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.drawPath(rimLine);
  QLinearGradient iron(QPointF(0, 0), QPointF(w, h));
  iron.setColorAt(0.0, IronLight);
  iron.setColorAt(0.5, IronDark);
  iron.setColorAt(1.0, Iron);
  p.setPen(QPen(QBrush(iron), 24, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.drawPath(rimLine);
  p.setPen(QPen(QBrush(IronEdge(QRectF(64, 22, 978, 902))), 3, Qt::SolidLine, Qt::FlatCap));
  p.drawPath(rimLine.translated(0, 0));
  QTransform inward;
  // Qt applies the call made last first, so the points move to the origin, shrink sideways and
  // move back: a scaling about the centre line x = 553. The left side goes from 64 to about 74.8,
  // just inside the iron, which reaches 12 units inwards to 76.
  inward.translate(553, 0);
  inward.scale(0.978, 1.0);
  inward.translate(-553, 0);
  p.setPen(QPen(WithAlpha(Gold, 170), 1.5, Qt::SolidLine, Qt::FlatCap));
  p.drawPath(inward.map(rimLine).translated(0, 14));
  QPolygonF key;
  key << QPointF(553, 4) << QPointF(580, 30) << QPointF(553, 62) << QPointF(526, 30);
  p.setPen(QPen(QColor(0x1A, 0x08, 0x04), 2));
  p.setBrush(GoldMetal(key.boundingRect()));
  p.drawPolygon(key);
  p.setBrush(Ember);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(553, 32), 6, 6);
  p.end();

  Grain(img, QRectF(40, 0, 1030, h), Noise(0x5EED0102u, 4.0, 2), 0.10);
  // The bottom dissolves into the frame below it.
  ScaleAlpha(img, [h](int, int y) { return SmoothStep(h, h - 300, y); });
  return img;
}

// `glyph` picks the symbol and also shifts the grain's seed, so each plaque has a texture of its
// own. The width is free, but heights such as 16, 100, 128 and the glyph's centre at 70 are fixed,
// so the shape relies on a height near the 160 that DrawAll passes.
QImage Plaque(int width, int height, int glyph) {
  QImage img = Canvas(width, height);
  QPainter p(&img);
  Prepare(p);
  const double w = width;
  const double h = height;

  // One outline serves every layer: -2 for the shadow, 0 for the iron, 6 for the face and 10 for
  // the gold line. The iron stays visible as the margin between 0 and 6.
  auto shield = [&](double inset) {
    QPainterPath s;
    s.moveTo(6 + inset, 16 + inset);
    s.quadTo(w / 2, 2 + inset * 1.6, w - 6 - inset, 16 + inset);
    s.lineTo(w - 6 - inset, 100);
    s.cubicTo(w - 6 - inset, 128 - inset * 0.4, w / 2 + 20, h - 20 - inset, w / 2, h - 5 - inset * 1.6);
    s.cubicTo(w / 2 - 20, h - 20 - inset, 6 + inset, 128 - inset * 0.4, 6 + inset, 100);
    s.closeSubpath();
    return s;
  };

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 110));
  p.drawPath(shield(-2).translated(0, 3));
  p.setBrush(IronEdge(QRectF(0, 0, w, h)));
  p.drawPath(shield(0));
  QLinearGradient face(QPointF(0, 0), QPointF(0, h));
  face.setColorAt(0.0, QColor(0x34, 0x1C, 0x12));
  face.setColorAt(0.5, QColor(0x1C, 0x0D, 0x08));
  face.setColorAt(1.0, QColor(0x12, 0x07, 0x04));
  p.setBrush(face);
  p.drawPath(shield(6));
  p.end();
  Grain(img, img.rect(), Noise(0x5EED0200u + static_cast<std::uint32_t>(glyph), 3.5, 3), 0.18);

  p.begin(&img);
  Prepare(p);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(WithAlpha(GoldDim, 200), 1.5));
  p.drawPath(shield(10));
  const QPointF c(w / 2, 70);
  QPainterPath g;
  switch (glyph) {
    case 0: g = GlobeGlyph(c); break;
    case 1: g = CrownGlyph(c); break;
    case 2: g = BubbleGlyph(c); break;
    // Any number other than 0, 1 or 2 gives the gear.
    default: g = GearGlyph(c); break;
  }
  FillGlyph(p, g, g.boundingRect());
  Rivet(p, QPointF(w / 2, 128), 4.0);
  p.end();
  return img;
}

QImage RailFill() {
  QImage img = Canvas(911, 84);
  QPainter p(&img);
  Prepare(p);

  // Upper band (rows 0 to 49): the current phase, molten ember.
  const QRectF phase(0, 10, 911, 30);
  QPainterPath phasePath;
  phasePath.addRoundedRect(phase, 6, 6);
  GlowStroke(p, phasePath, WithAlpha(Ember, 150), 14, 5);
  QLinearGradient ember(phase.topLeft(), phase.bottomLeft());
  ember.setColorAt(0.00, QColor(0xFF, 0xF1, 0xC0));
  ember.setColorAt(0.25, QColor(0xFF, 0xB4, 0x5C));
  ember.setColorAt(0.60, Ember);
  ember.setColorAt(1.00, QColor(0x7A, 0x20, 0x06));
  p.setPen(Qt::NoPen);
  p.setBrush(ember);
  p.drawPath(phasePath);

  // Lower band (rows 50 to 83): the whole run, molten gold.
  const QRectF total(0, 58, 911, 18);
  QPainterPath totalPath;
  totalPath.addRoundedRect(total, 5, 5);
  GlowStroke(p, totalPath, WithAlpha(Gold, 110), 10, 4);
  QLinearGradient gold(total.topLeft(), total.bottomLeft());
  gold.setColorAt(0.0, QColor(0xFF, 0xF4, 0xD0));
  gold.setColorAt(0.3, Gold);
  gold.setColorAt(0.7, GoldDim);
  gold.setColorAt(1.0, Bronze);
  p.setBrush(gold);
  p.drawPath(totalPath);
  p.end();

  Grain(img, QRectF(0, 0, 911, 84), Noise(0x5EED0300u, 10.0, 3), 0.28, 9.0);

  p.begin(&img);
  Prepare(p);
  // A bright seam along the top of each band.
  p.setPen(QPen(QColor(0xFF, 0xF8, 0xE0, 150), 1.5));
  // The seams come after the grain so that it does not break them up. They lie 4 and 3 rows below
  // the top of their bars.
  p.drawLine(QPointF(6, 14), QPointF(905, 14));
  p.setPen(QPen(QColor(0xFF, 0xF8, 0xE0, 110), 1.0));
  p.drawLine(QPointF(5, 61), QPointF(906, 61));
  p.end();
  return img;
}

QImage Orb() {
  const int w = 267;
  const int h = 274;
  QImage img = Canvas(w, h);
  QPainter p(&img);
  Prepare(p);
  const QPointF c(w / 2.0, h / 2.0);
  const QRectF body(1.5, 1.5, w - 3.0, h - 3.0);

  // A smouldering sphere: dark at the heart, where the glyph glows, hot towards its rim.
  QRadialGradient core(c, w / 2.0, c - QPointF(20, 24));
  core.setColorAt(0.00, QColor(0x5A, 0x1C, 0x08));
  core.setColorAt(0.45, QColor(0x30, 0x0C, 0x04));
  core.setColorAt(0.72, QColor(0x5A, 0x16, 0x06));
  core.setColorAt(0.88, QColor(0xC0, 0x46, 0x0E));
  core.setColorAt(0.95, QColor(0xFF, 0x7A, 0x1A));
  core.setColorAt(1.00, QColor(0x4A, 0x12, 0x06));
  p.setPen(Qt::NoPen);
  p.setBrush(core);
  p.drawEllipse(body);
  p.end();

  // Churn: darker crusts and glowing veins.
  const Noise churn(0x5EED0400u, 26.0, 4);
  for (int y = 0; y < h; ++y) {
    // Reading a row as QRgb relies on Canvas giving a format with 32 bits per pixel. The painter
    // has ended by now, so nothing else is writing to the image.
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const QRgb px = line[x];
      const int a = qAlpha(px);
      if (a == 0) continue;
      const double n = churn.At(x, y);
      // A vein appears only where the noise is within 0.025 of 0.5: n = 0.5 gives 1, n = 0.51
      // gives 0.6 and n = 0.53 gives 0. This draws thin lines along the noise's middle contour.
      const double vein = std::max(0.0, 1.0 - std::abs(n - 0.5) * 40.0);
      const double f = 0.86 + n * 0.28;
      // Colours are treated as premultiplied, so the added light is scaled by alpha and no channel
      // may exceed it. On an opaque pixel with red 90 and n = 0.5, 90 + 0.75 * 255 comes to 281
      // and is held at 255.
      auto ch = [&](int v, double add) { return std::clamp(static_cast<int>(v * f + add * a + 0.5), 0, a); };
      line[x] = qRgba(ch(qRed(px), vein * 0.75), ch(qGreen(px), vein * 0.36), ch(qBlue(px), vein * 0.08), a);
    }
  }

  p.begin(&img);
  Prepare(p);
  // A soft highlight on the upper left.
  QRadialGradient shine(QPointF(92, 78), 58);
  shine.setColorAt(0.0, QColor(255, 230, 200, 60));
  shine.setColorAt(1.0, QColor(255, 230, 200, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(shine);
  p.drawEllipse(QPointF(92, 78), 58, 40);
  p.end();
  return img;
}

QImage OrbRing() {
  const int w = 416;
  const int h = 420;
  QImage img = Canvas(w, h);
  QPainter p(&img);
  Prepare(p);
  const QPointF c(w / 2.0, h / 2.0);
  const double outerX = 204;
  const double outerY = 206;
  const double innerX = 128;
  const double innerY = 129;

  QPainterPath band;
  band.setFillRule(Qt::OddEvenFill);
  band.addEllipse(c, outerX, outerY);
  band.addEllipse(c, innerX, innerY);

  p.setPen(Qt::NoPen);
  // The opening begins at 128 / 204, about 0.63 of the radius, so the stop at 0.62 colours the
  // inner edge and what lies before it falls in the hole.
  QRadialGradient depth(c, outerX);
  depth.setColorAt(0.0, IronDark);
  depth.setColorAt(0.62, IronLight);
  depth.setColorAt(0.80, Iron);
  depth.setColorAt(0.93, IronDark);
  depth.setColorAt(1.0, QColor(0x0A, 0x04, 0x02));
  p.setBrush(depth);
  p.drawPath(band);
  // Brushed sheen going round the ring.
  QConicalGradient sheen(c, 35);
  // The nine stops alternate, and the first and last are both gold, so the gradient closes without
  // a visible seam where the circle meets itself.
  for (int i = 0; i <= 8; ++i) {
    const double t = i / 8.0;
    sheen.setColorAt(t, i % 2 == 0 ? QColor(0xB8, 0x8A, 0x45, 70) : QColor(0x12, 0x07, 0x04, 60));
  }
  p.setBrush(sheen);
  p.drawPath(band);
  p.end();
  Grain(img, img.rect(), Noise(0x5EED0500u, 3.0, 3), 0.22);

  p.begin(&img);
  Prepare(p);
  p.setBrush(Qt::NoBrush);
  // Outer bevel and edge.
  p.setPen(QPen(QBrush(IronEdge(QRectF(0, 0, w, h))), 4));
  // The pen is 4 wide, so drawing 2 units inside puts its outer edge exactly on the edge of the
  // band.
  p.drawEllipse(c, outerX - 2, outerY - 2);
  p.setPen(QPen(QColor(0, 0, 0, 170), 1.5));
  p.drawEllipse(c, outerX - 0.5, outerY - 0.5);
  // An engraved groove round the middle of the band.
  p.setPen(QPen(QColor(0, 0, 0, 170), 2.5));
  p.drawEllipse(c, 176, 177.5);
  p.setPen(QPen(WithAlpha(GoldDim, 120), 1));
  p.drawEllipse(c, 178, 179.5);
  // Rune ticks between the groove and the inner lip.
  for (int i = 0; i < 48; ++i) {
    const double a = i * 2 * kPi / 48;
    const double r0 = i % 4 == 0 ? 148 : 154;
    const double r1 = 164;
    p.setPen(QPen(WithAlpha(i % 4 == 0 ? Gold : GoldDim, i % 4 == 0 ? 220 : 150), i % 4 == 0 ? 2.4 : 1.4,
                  Qt::SolidLine, Qt::RoundCap));
    // Every fourth tick is longer and brighter, starting at 148 instead of 154, which makes 12 of
    // 48. The vertical factor 129 / 128 makes the ticks follow the slightly oval opening.
    p.drawLine(c + QPointF(std::cos(a) * r0, std::sin(a) * r0 * innerY / innerX),
               c + QPointF(std::cos(a) * r1, std::sin(a) * r1 * innerY / innerX));
  }
  // Studs on the outer band.
  for (int i = 0; i < 12; ++i) {
    // The extra half step of 15 degrees puts the studs midway between the long ticks, which stand
    // every 30 degrees.
    const double a = i * 2 * kPi / 12 + kPi / 12;
    Rivet(p, c + QPointF(std::cos(a) * 191, std::sin(a) * 193), 5.2);
  }
  // The gold lip round the opening, with ember light spilling over it from the core.
  QPainterPath lip = RingPath(c, innerX + 4, 9);
  p.setPen(Qt::NoPen);
  p.setBrush(GoldMetal(QRectF(c.x() - innerX, c.y() - innerY, 2 * innerX, 2 * innerY)));
  // RingPath only makes circles, so the lip is stretched by 129 / 128 about the centre to fit the
  // oval opening. The outline drawn next, at innerX + 8.5, follows its outer edge.
  p.drawPath(QTransform().translate(c.x(), c.y()).scale(1.0, innerY / innerX).translate(-c.x(), -c.y()).map(lip));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x1A, 0x08, 0x04, 220), 1.5));
  p.drawEllipse(c, innerX + 8.5, innerY + 8.5);
  QPainterPath mouth;
  mouth.addEllipse(c, innerX - 1, innerY - 1);
  GlowStroke(p, mouth, WithAlpha(Accent, 170), 14, 5);
  p.end();
  return img;
}

QImage Logo(const QString& display) {
  const int w = 800;
  const int h = 552;
  QImage img = Canvas(w, h);
  QPainter p(&img);
  Prepare(p);

  // Crossed blades behind the crest.
  for (const double angle : {-32.0, 32.0}) {
    p.save();
    // Each blade is drawn upright round the origin and then turned about (400, 170), the centre of
    // the crest. At 32 degrees its tip lands near (479, 43). save() and restore() keep the second
    // turn from adding to the first.
    p.translate(400, 170);
    p.rotate(angle);
    QPainterPath blade;
    blade.moveTo(0, -150);
    blade.lineTo(9, -128);
    blade.lineTo(7, 86);
    blade.lineTo(-7, 86);
    blade.lineTo(-9, -128);
    blade.closeSubpath();
    p.setPen(QPen(QColor(0x1A, 0x08, 0x04), 2));
    QLinearGradient steel(QPointF(-9, 0), QPointF(9, 0));
    steel.setColorAt(0.0, QColor(0x6A, 0x50, 0x40));
    steel.setColorAt(0.5, QColor(0xE8, 0xD8, 0xC0));
    steel.setColorAt(1.0, QColor(0x4A, 0x30, 0x22));
    p.setBrush(steel);
    p.drawPath(blade);
    p.setBrush(GoldMetal(QRectF(-30, 86, 60, 14)));
    p.drawRoundedRect(QRectF(-30, 86, 60, 10), 3, 3);
    p.drawRoundedRect(QRectF(-6, 96, 12, 38), 3, 3);
    p.drawEllipse(QPointF(0, 140), 9, 9);
    p.restore();
  }

  // The crest: an iron diamond rimmed in gold holding a flame.
  QPolygonF crest;
  crest << QPointF(400, 58) << QPointF(478, 170) << QPointF(400, 282) << QPointF(322, 170);
  GlowSpot(p, QPointF(400, 176), 150, QColor(0xFF, 0x6A, 0x1A, 90));
  p.setPen(QPen(QColor(0x1A, 0x08, 0x04), 3));
  p.setBrush(IronEdge(crest.boundingRect()));
  p.drawPolygon(crest);
  QPolygonF face;
  face << QPointF(400, 72) << QPointF(468, 170) << QPointF(400, 268) << QPointF(332, 170);
  QLinearGradient iron(QPointF(0, 72), QPointF(0, 268));
  iron.setColorAt(0, QColor(0x3A, 0x20, 0x14));
  iron.setColorAt(1, QColor(0x12, 0x07, 0x04));
  p.setBrush(iron);
  p.setPen(QPen(WithAlpha(Gold, 200), 1.5));
  p.drawPolygon(face);
  QPainterPath flame;
  flame.moveTo(400, 104);
  flame.cubicTo(432, 146, 452, 182, 432, 214);
  flame.cubicTo(422, 232, 408, 240, 400, 242);
  flame.cubicTo(380, 240, 362, 228, 360, 204);
  flame.cubicTo(358, 182, 376, 170, 380, 150);
  flame.cubicTo(390, 166, 392, 178, 398, 186);
  flame.cubicTo(404, 160, 408, 134, 400, 104);
  flame.closeSubpath();
  GlowSpot(p, QPointF(400, 196), 64, QColor(0xFF, 0x9A, 0x3A, 170));
  QRadialGradient fire(QPointF(400, 214), 70, QPointF(400, 222));
  fire.setColorAt(0.0, QColor(0xFF, 0xFD, 0xF0));
  fire.setColorAt(0.35, Hot);
  fire.setColorAt(0.7, QColor(0xFF, 0x7A, 0x1A));
  fire.setColorAt(1.0, QColor(0xC0, 0x3A, 0x0A));
  p.setPen(Qt::NoPen);
  p.setBrush(fire);
  p.drawPath(flame);

  // The name.
  QFont font(display);
  font.setPixelSize(128);
  font.setBold(true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 4);
  QPainterPath title;
  title.addText(0, 0, font, QStringLiteral("ORVANDEL"));
  // The text is first laid out at the origin and measured, since its extent depends on the font Qt
  // finds for `display`. The shift then centres the drawn shape on the canvas and sets its lowest
  // point at 400, so the rule at 436 keeps its distance under any font.
  const QRectF tb = title.boundingRect();
  title.translate(w / 2.0 - tb.center().x(), 400 - tb.bottom());
  const QRectF box = title.boundingRect();
  GlowStroke(p, title, WithAlpha(Ember, 210), 30, 7);
  // The dark stroke is 7 wide and the gold fill then covers its inner half, leaving a border of
  // 3.5 round the letters. Drawing it after the fill would thin the letters instead.
  p.setPen(QPen(QColor(0x1A, 0x08, 0x04), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(title);
  p.setPen(Qt::NoPen);
  p.setBrush(GoldMetal(box));
  p.drawPath(title);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0xFF, 0xF8, 0xE0, 120), 1));
  p.drawPath(title);

  // A rule under the name with a diamond at its centre.
  QLinearGradient rule(QPointF(150, 0), QPointF(650, 0));
  rule.setColorAt(0.0, WithAlpha(GoldDim, 0));
  rule.setColorAt(0.3, Gold);
  rule.setColorAt(0.7, Gold);
  rule.setColorAt(1.0, WithAlpha(GoldDim, 0));
  p.setPen(QPen(QBrush(rule), 2.5));
  // The rule is drawn in two halves that stop 12 units short of the gem, which spans 388 to 412.
  p.drawLine(QPointF(150, 436), QPointF(376, 436));
  p.drawLine(QPointF(424, 436), QPointF(650, 436));
  QPolygonF gem;
  gem << QPointF(400, 424) << QPointF(412, 436) << QPointF(400, 448) << QPointF(388, 436);
  p.setPen(QPen(QColor(0x1A, 0x08, 0x04), 1.5));
  p.setBrush(Ember);
  p.drawPolygon(gem);
  p.end();
  return img;
}

QImage WindowButton(bool close) {
  QImage img = Canvas(96, 96);
  QPainter p(&img);
  Prepare(p);
  const QPointF c(48, 48);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 120));
  p.drawEllipse(c + QPointF(0, 3), 44, 44);
  p.setBrush(IronEdge(QRectF(4, 4, 88, 88)));
  p.drawEllipse(c, 42, 42);
  QRadialGradient well(c - QPointF(8, 10), 44);
  well.setColorAt(0.0, QColor(0x3A, 0x22, 0x16));
  well.setColorAt(1.0, QColor(0x10, 0x06, 0x03));
  p.setBrush(well);
  p.drawEllipse(c, 34, 34);
  p.end();
  Grain(img, img.rect(), Noise(close ? 0x5EED0601u : 0x5EED0600u, 3.0, 3), 0.16);

  p.begin(&img);
  Prepare(p);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(WithAlpha(GoldDim, 200), 1.5));
  p.drawEllipse(c, 31, 31);
  QPainterPath glyph;
  QPainterPathStroker stroker;
  stroker.setWidth(8);
  stroker.setCapStyle(Qt::RoundCap);
  QPainterPath lines;
  if (close) {
    lines.moveTo(35, 35);
    lines.lineTo(61, 61);
    lines.moveTo(61, 35);
    lines.lineTo(35, 61);
  } else {
    lines.moveTo(33, 50);
    lines.lineTo(63, 50);
  }
  glyph = stroker.createStroke(lines).simplified();
  // A fixed box is passed instead of the glyph's bounds, so the flat bar and the cross get the
  // same glow and the same spread of gold.
  FillGlyph(p, glyph, QRectF(30, 30, 36, 36));
  p.end();
  return img;
}

QImage AppIcon(const QImage& orb, const QImage& ring, int size) {
  QImage img = Canvas(size, size);
  QPainter p(&img);
  Prepare(p);
  // The orb as the stage shows it: a 366-unit box, the core at 62.2, 61.5 (238 x 244), the ring at
  // 0, 2.5 (363 x 366).
  const double k = size / 366.0;
  // For a 256 pixel icon k is about 0.7, which puts the orb at 43.5, 43 with a size of about 166 x
  // 171. The ring is painted second and the orb shows through its opening.
  p.drawImage(QRectF(62.2 * k, 61.5 * k, 238 * k, 244 * k), orb);
  p.drawImage(QRectF(0, 2.5 * k - 2.5 * k, 363 * k, 366 * k), ring);
  p.end();
  return img;
}

// Draws the shape twice: first in flat orange as the source of the blurred glow, then sharp with
// its gradient on top. `glyph` has to be a valid index into kOrbGlyphPaths.
QImage OrbGlyph(int glyph) {
  const auto outline = SvgPath(launcher::views::kOrbGlyphPaths[static_cast<size_t>(glyph)]);
  // An outline that cannot be parsed gives a null image, which DrawAll still adds to its list; the
  // caller has to check for it.
  if (!outline) return {};
  // The orb places the design box at (123, 124.5); the half pixel is drawn here so the picture
  // itself sits on whole pixels. The border holds the glow's three deviations.
  const double border = 16;
  const double scale = 116.0 / 100.0;
  const QPointF box(border, border + 0.5);
  // The width is 16 + 116 + 16; the height has one row more for the half pixel. Three deviations
  // of the blur are 3 * 4.5 * 1.16 = 15.66, which fits the border of 16. A wider blur needs a
  // larger border and canvas.
  QImage img = Canvas(148, 149);
  QPainter p(&img);
  Prepare(p);
  p.translate(box);
  p.scale(scale, scale);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xFF, 0x8A, 0x1A));
  p.drawPath(*outline);
  p.end();
  // The glow: the glyph's shape blurred by a deviation of 4.5 design units, in its full orange.
  BlurToGlow(img, 4.5 * scale, QColor(0xFF, 0x8A, 0x1A));

  p.begin(&img);
  Prepare(p);
  // begin() reset the transform, so it is repeated exactly; otherwise the sharp glyph would not
  // lie on its glow.
  p.translate(box);
  p.scale(scale, scale);
  p.setPen(Qt::NoPen);
  // The gradient runs over the design box, not the outline's bounds.
  QLinearGradient fill(QPointF(0, 0), QPointF(0, 100));
  fill.setColorAt(0.00, QColor(0xFF, 0xF8, 0xE0));
  fill.setColorAt(0.55, QColor(0xFF, 0xC4, 0x5C));
  fill.setColorAt(1.00, QColor(0xFF, 0x8A, 0x1A));
  p.setBrush(fill);
  p.drawPath(*outline);
  return img;
}

QImage OrbHalo() {
  const int side = 300;
  QImage img = Canvas(side, side);
  QPainter p(&img);
  Prepare(p);
  const QPointF c(side / 2.0, side / 2.0);
  QRadialGradient glow(c, side / 2.0, c);
  glow.setColorAt(0.00, QColor(0xFF, 0x7A, 0x1A, 0xAA));
  // Two equal stops hold the glow at one strength out to 82.5 of the 150 unit radius. From there
  // it fades to nothing exactly at the edge of the ellipse, so no rim shows.
  glow.setColorAt(0.55, QColor(0xFF, 0x7A, 0x1A, 0xAA));
  glow.setColorAt(1.00, QColor(0xFF, 0x40, 0x00, 0x00));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(c, side / 2.0, side / 2.0);
  return img;
}

QImage NewsWell(int width, int height) {
  QImage img = Canvas(width, height);
  QPainter p(&img);
  Prepare(p);
  // The gradient is round in a 100 x 100 box that is then stretched to the well.
  p.scale(width / 100.0, height / 100.0);
  QRadialGradient shade(QPointF(50, 50), 50, QPointF(50, 50));
  shade.setColorAt(0.0, QColor(0x5A, 0x1A, 0x06, 0xC0));
  // The corners lie about 70 units from the centre, beyond the radius of 50, and keep this last
  // colour, so the well never fades out completely.
  shade.setColorAt(1.0, QColor(0x18, 0x08, 0x04, 0x40));
  p.setPen(Qt::NoPen);
  p.setBrush(shade);
  p.drawRect(QRectF(0, 0, 100, 100));
  return img;
}

std::vector<Picture> DrawAll(const QString& display) {
  std::vector<Picture> all;
  all.push_back({QStringLiteral("ui/frame.png"), Frame()});
  all.push_back({QStringLiteral("ui/hero.png"), Hero()});
  // The last argument ties the file name to the symbol in Plaque: 0 is the globe, 1 the crown, 2
  // the bubble and 3 the gear.
  all.push_back({QStringLiteral("ui/icon_website.png"), Plaque(125, 160, 0)});
  all.push_back({QStringLiteral("ui/icon_rankings.png"), Plaque(122, 160, 1)});
  all.push_back({QStringLiteral("ui/icon_discord.png"), Plaque(123, 160, 2)});
  all.push_back({QStringLiteral("ui/icon_settings.png"), Plaque(127, 160, 3)});
  all.push_back({QStringLiteral("ui/rail_fill_0.png"), RailFill()});
  QImage orb = Orb();
  QImage ring = OrbRing();
  // The icon is composed from the orb and the ring before they are moved into the list; after the
  // moves below neither may be read again.
  all.push_back({QStringLiteral("app.png"), AppIcon(orb, ring, 256)});
  all.push_back({QStringLiteral("ui/orb.png"), std::move(orb)});
  all.push_back({QStringLiteral("ui/orb_ring.png"), std::move(ring)});
  all.push_back({QStringLiteral("ui/orb_halo.png"), OrbHalo()});
  all.push_back({QStringLiteral("ui/news_well.png"), NewsWell(158, 90)});
  // The number in the file name is the index into kOrbGlyphPaths, so reordering that table renames
  // the pictures.
  for (int glyph = 0; glyph < static_cast<int>(launcher::views::kOrbGlyphPaths.size()); ++glyph)
    all.push_back({QStringLiteral("ui/orb_glyph_%1.png").arg(glyph), OrbGlyph(glyph)});
  all.push_back({QStringLiteral("ui/logo.png"), Logo(display)});
  all.push_back({QStringLiteral("ui/btn_min.png"), WindowButton(false)});
  all.push_back({QStringLiteral("ui/btn_close.png"), WindowButton(true)});
  return all;
}

}  // namespace orv::assetgen
