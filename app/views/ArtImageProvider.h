#pragma once
// The window art (every picture embedded under /Assets/ui/*.png), served to QML as "image://art/<file>":
// Start() decodes all of it on the thread pool, the largest first, while the program goes on
// setting up; a picture asked for before its decode is done waits for that decode, so the first frame
// always has its art. Pictures are kept premultiplied, as the scene graph takes them, for the life of
// the program (the orb's glyphs change without a decode). A requested size gets a smooth copy of
// exactly that size.
#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

namespace orv::launcher::views {

class ArtImageProvider final : public QQuickImageProvider {
 public:
  static constexpr const char* Name = "art";

  ArtImageProvider();

  // Starts decoding every picture under /Assets/ui; later calls do nothing. Needs the application
  // object (the image readers consult its plug-in paths).
  static void Start();

  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace orv::launcher::views
