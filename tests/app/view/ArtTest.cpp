// The window art as the view gets it: every picture of the stage is loaded by the time the view is
// made (none comes in after the first frame), and the art served to the view is the embedded picture
// pixel for pixel, in the premultiplied form the scene graph draws from.
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QUrl>

#include "app/views/ArtImageProvider.h"
#include "tests/app/view/ViewFixture.h"

namespace orv::launcher::tests {
namespace {

class ArtTest : public ViewFixture {};

TEST_F(ArtTest, EveryPictureIsLoadedWhenTheViewIsMade) {
  m_vm = Make();
  m_vm->FillPreview(Stage::Ready);
  views::RegisterQmlTypes();
  m_window = std::make_unique<views::MainWindow>(m_vm.get());
  int art = 0;
  for (QQuickItem* item : m_window->rootObject()->findChildren<QQuickItem*>()) {
    if (!item->inherits("QQuickImageBase")) continue;
    const QUrl source = item->property("source").toUrl();
    if (source.isEmpty()) continue;
    SCOPED_TRACE(source.toString().toStdString());
    constexpr int kReady = 1;  // QQuickImageBase::Ready
    EXPECT_EQ(item->property("status").toInt(), kReady);
    const QImage embedded(QStringLiteral(":/Assets/ui") + source.path());
    ASSERT_FALSE(embedded.isNull());
    EXPECT_EQ(item->property("sourceSize").toSize(), embedded.size());
    ++art;
  }
  // The frame, hero, logo, rails, orb, glyph, ring, window buttons and the masks' pictures.
  EXPECT_GE(art, 12);
}

TEST_F(ArtTest, ServesEachEmbeddedPictureAsItIs) {
  views::ArtImageProvider::Start();
  views::ArtImageProvider provider;
  const QStringList files = QDir(QStringLiteral(":/Assets/ui")).entryList({QStringLiteral("*.png")}, QDir::Files);
  ASSERT_GE(files.size(), 17);
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    QSize size;
    const QImage served = provider.requestImage(file, &size, QSize());
    const QImage embedded = QImage(QStringLiteral(":/Assets/ui/") + file);
    ASSERT_FALSE(served.isNull());
    EXPECT_EQ(size, embedded.size());
    const QImage::Format drawn =
        embedded.format() == QImage::Format_RGB32 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    EXPECT_EQ(served.format(), drawn);
    EXPECT_TRUE(served == embedded.convertToFormat(drawn));
  }
  QSize size;
  EXPECT_TRUE(provider.requestImage(QStringLiteral("no-such-picture.png"), &size, QSize()).isNull());
  // A sharp picture's copy: exactly the size asked for, though not of the picture's proportions.
  const QImage copy = provider.requestImage(QStringLiteral("frame.png"), &size, QSize(1105, 737));
  EXPECT_EQ(size, QSize(1105, 737));
  EXPECT_EQ(copy.size(), QSize(1105, 737));
  EXPECT_TRUE(copy == QImage(QStringLiteral(":/Assets/ui/frame.png"))
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                          .scaled(1105, 737, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace
}  // namespace orv::launcher::tests
