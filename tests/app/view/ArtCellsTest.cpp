// Window pictures drawn through their cell maps: the map marks a cell empty only when neither it nor
// the rim that filtering reads holds colour, survives its stored form and refuses a damaged one; in a
// real window the cut picture shows the same pixels as an Image of it, and a sharp one shows the
// picture scaled to the screen texel for pixel.
#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <set>
#include <utility>

#include "app/views/ArtCellMap.h"
#include "app/views/ArtCells.h"
#include "app/views/QmlTypes.h"
#include "tests/app/support/QtWait.h"
#include "tests/support/TempDir.h"

namespace orv::launcher::tests {
namespace {

using views::ArtCellMap;

std::set<std::pair<int, int>> DrawnCells(const ArtCellMap& map) {
  std::set<std::pair<int, int>> out;
  for (int row = 0; row < map.Rows(); ++row)
    for (int column = 0; column < map.Columns(); ++column)
      if (map.At(column, row)) out.insert({column, row});
  return out;
}

TEST(ArtCellMapTest, ACellIsEmptyOnlyWithItsRimEmpty) {
  // 40 x 40 in cells of 16: columns and rows 0-15, 16-31, 32-39. The rim is two texels.
  struct Case {
    QPoint texel;
    int alpha;
    std::set<std::pair<int, int>> drawn;
  };
  const Case cases[] = {
      {{8, 8}, 255, {{0, 0}}},
      {{8, 8}, 1, {{0, 0}}},                           // any alpha at all
      {{17, 8}, 255, {{0, 0}, {1, 0}}},                // the second texel of column 1: in column 0's rim
      {{18, 8}, 255, {{1, 0}}},                        // the third: outside it
      {{13, 8}, 255, {{0, 0}}},                        // the third texel before column 1
      {{14, 8}, 255, {{0, 0}, {1, 0}}},                // the second
      {{30, 30}, 255, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},  // near a corner: four cells
      {{39, 39}, 255, {{2, 2}}},                       // the narrow last cell
  };
  for (const Case& c : cases) {
    QImage picture(40, 40, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    picture.setPixel(c.texel, qRgba(0, 0, 0, c.alpha));
    const ArtCellMap map = ArtCellMap::Of(picture, 16);
    EXPECT_EQ(map.Columns(), 3);
    EXPECT_EQ(map.Rows(), 3);
    EXPECT_EQ(DrawnCells(map), c.drawn) << c.texel.x() << "," << c.texel.y();
  }
  QImage empty(40, 40, QImage::Format_ARGB32);
  empty.fill(Qt::transparent);
  EXPECT_TRUE(DrawnCells(ArtCellMap::Of(empty, 16)).empty());
}

TEST(ArtCellMapTest, StoredFormRoundTripsAndDamageIsRefused) {
  QImage picture(70, 33, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  picture.setPixel(40, 20, qRgba(9, 9, 9, 200));
  const ArtCellMap map = ArtCellMap::Of(picture, 16);
  const QByteArray stored = map.Encode();
  const auto back = ArtCellMap::Decode(stored);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Width, 70);
  EXPECT_EQ(back->Height, 33);
  EXPECT_EQ(back->Cell, 16);
  EXPECT_EQ(DrawnCells(*back), DrawnCells(map));

  auto with = [&](int at, char value) {
    QByteArray d = stored;
    d[at] = value;
    return d;
  };
  const QByteArray damaged[] = {
      QByteArray(),
      stored.left(19),                       // the header cut short
      stored.chopped(1),                     // a cell missing
      stored + '\0',                         // a cell too many
      with(0, 'X'),                          // not a map
      with(static_cast<int>(stored.size()) - 1, 2),  // a cell neither drawn nor empty
      with(16, 0),                           // a cell side of 0
      with(11, 0x7F),                        // a width of gigatexels
  };
  for (const QByteArray& d : damaged) EXPECT_FALSE(ArtCellMap::Decode(d).has_value()) << d.toHex().toStdString();
}

// A picture of the window art's kind: an empty margin, a soft-edged opaque body and hairlines that
// any change of filtering or position would show.
QImage TestPicture() {
  QImage picture(300, 200, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(180, 90, 30));
  p.drawRoundedRect(QRectF(40.5, 30.5, 200, 130), 24, 24);
  p.setPen(QPen(QColor(250, 220, 140), 1));
  for (int i = 0; i < 12; ++i) p.drawLine(QPointF(60 + i * 13, 50), QPointF(80 + i * 11, 140));
  p.end();
  return picture;
}

// A window of `scale` holding the picture twice at `where` in its own units: left as a plain Image,
// right drawn through ArtCells (sharp or not), each over the same dark ground.
class ArtWindow {
 public:
  ArtWindow(const QString& dir, double scale, QPointF where, bool sharp, const QString& transform = {}) {
    views::RegisterNativeTypes();
    const QString qml = QStringLiteral(R"(
import QtQuick
import Orvandel.Native
Rectangle {
    width: 760; height: 300; color: "#201008"
    Item {
        scale: %1; transformOrigin: Item.TopLeft
        Image { x: %2; y: %3; width: 300; height: 200; source: "file:%4/p.png" }
        Image { id: picture; visible: false; source: "file:%4/p.png" }
        Image {
            id: copy; visible: false; asynchronous: true; sourceSize: cut.copySize
            source: cut.copySize.width > 0 ? "file:%4/p.png" : ""
        }
        ArtCells {
            id: cut; objectName: "cut"; x: %2 + 500; y: %3; width: 300; height: 200
            picture: picture; copy: copy; cells: "file:%4/p.cells"; sharp: %5
            %6
        }
    }
})")
                            .arg(scale)
                            .arg(where.x())
                            .arg(where.y())
                            .arg(dir)
                            .arg(sharp ? "true" : "false")
                            .arg(transform);
    QQmlComponent component(&m_engine);
    component.setData(qml.toUtf8(), QUrl());
    m_root.reset(qobject_cast<QQuickItem*>(component.create()));
    EXPECT_NE(m_root, nullptr) << component.errorString().toStdString();
    if (m_root == nullptr) return;
    m_window.setColor(Qt::black);
    m_window.resize(760, 300);
    m_root->setParentItem(m_window.contentItem());
    m_window.show();
    EXPECT_TRUE(ProcessEventsUntil([&] { return m_window.isExposed(); }));
  }

  views::ArtCells* Cut() const { return m_root->findChild<views::ArtCells*>(QStringLiteral("cut")); }

  // The window once a frame has shown the sharp copy (when asked for), or after a few frames.
  QImage Grab(bool waitForSharp) {
    int frames = 0;
    QObject::connect(&m_window, &QQuickWindow::frameSwapped, &m_window, [&frames] { ++frames; });
    EXPECT_TRUE(ProcessEventsUntil([&] {
      m_window.update();
      return frames > 3 && (!waitForSharp || Cut()->DrawnSharp());
    }));
    return m_window.grabWindow().convertToFormat(QImage::Format_RGB32);
  }

 private:
  QQmlEngine m_engine;
  QQuickWindow m_window;
  std::unique_ptr<QQuickItem> m_root;
};

// The largest difference of any channel between `a` at `atA` and `b` at `atB` over `size`.
int MaxDifference(const QImage& a, QPoint atA, const QImage& b, QPoint atB, QSize size) {
  int worst = 0;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      const QRgb p = a.pixel(atA + QPoint(x, y)), q = b.pixel(atB + QPoint(x, y));
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
    }
  return worst;
}

class ArtCellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QImage picture = TestPicture();
    ASSERT_TRUE(picture.save(File("p.png"), "PNG"));
    QFile cells(File("p.cells"));
    ASSERT_TRUE(cells.open(QIODevice::WriteOnly));
    cells.write(ArtCellMap::Of(picture, 16).Encode());
  }
  QString Dir() const { return QString::fromStdString(m_dir.Path().string()); }
  QString File(const char* name) const { return QString::fromStdString((m_dir.Path() / name).string()); }
  orv::tests::TempDir m_dir;
};

TEST_F(ArtCellsTest, TheCutPictureShowsWhatAnImageShows) {
  // At the window's scale of the launcher on a 1080-line screen, off the pixel grid.
  ArtWindow window(Dir(), 0.72, {13.3, 7.9}, false);
  const QImage shot = window.Grab(false);
  EXPECT_FALSE(window.Cut()->DrawnSharp());
  // The whole picture's extent and a pixel around it, the Image's left and the cut's right.
  EXPECT_LE(MaxDifference(shot, {8, 4}, shot, {8 + 360, 4}, {220, 150}), 1);
}

TEST_F(ArtCellsTest, ADamagedMapDrawsTheWholePicture) {
  QFile cells(File("p.cells"));
  ASSERT_TRUE(cells.open(QIODevice::WriteOnly | QIODevice::Truncate));
  cells.write("ORVCELL1 not a map");
  cells.close();
  ArtWindow window(Dir(), 0.72, {13.3, 7.9}, false);
  const QImage shot = window.Grab(false);
  EXPECT_FALSE(window.Cut()->Map().has_value());
  EXPECT_LE(MaxDifference(shot, {8, 4}, shot, {8 + 360, 4}, {220, 150}), 1);
}

TEST_F(ArtCellsTest, ASharpPictureShowsTheScaledCopyTexelForPixel) {
  // At (25, 25) and a scale of 0.72 the picture's corner is at device (18, 18), so the snap moves it by
  // nothing and the copy lies exactly on the pixels; the cut's corner is at (18 + 360, 18).
  ArtWindow window(Dir(), 0.72, {25, 25}, true);
  const QImage shot = window.Grab(true);
  ASSERT_TRUE(window.Cut()->DrawnSharp());
  // The copy as the Image item makes it: the reader scaling to the size asked for.
  QImageReader reader(File("p.png"));
  reader.setScaledSize(QSize(216, 144));
  QImage copy = reader.read();
  ASSERT_FALSE(copy.isNull());
  QImage expected(copy.size(), QImage::Format_RGB32);
  expected.fill(QColor("#201008"));
  QPainter(&expected).drawImage(0, 0, copy);
  EXPECT_LE(MaxDifference(shot, {18 + 360, 18}, expected, {0, 0}, copy.size()), 1);
}

TEST_F(ArtCellsTest, ATurnedSharpPictureIsDrawnFiltered) {
  ArtWindow window(Dir(), 0.72, {25, 25}, true, QStringLiteral("rotation: 10"));
  window.Grab(false);
  EXPECT_FALSE(window.Cut()->DrawnSharp());
}

}  // namespace
}  // namespace orv::launcher::tests
