#pragma once
// The news pictures, served to QML from memory: a card puts its decoded picture here and shows it as
// "image://news/<id>"; the window registers one provider under Name with its QML engine.
#include <QImage>
#include <QQuickImageProvider>
#include <QString>
#include <QUrl>

namespace orv::launcher::services {

class NewsImageProvider final : public QQuickImageProvider {
 public:
  static constexpr const char* Name = "news";

  NewsImageProvider();

  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

  // Keeps `image` until Remove and returns the address QML loads it from.
  static QUrl Put(const QImage& image);
  static void Remove(const QUrl& source);
  // The picture kept under `source`; a null image when there is none.
  static QImage Find(const QUrl& source);
};

}  // namespace orv::launcher::services
