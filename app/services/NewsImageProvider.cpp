#include "app/services/NewsImageProvider.h"

#include <map>
#include <mutex>

namespace orv::launcher::services {

namespace {

// QML may ask for a picture from its image-loading thread while the user-interface thread puts and
// removes them.
struct Store {
  std::mutex mutex;
  std::map<QString, QImage> images;
  quint64 next = 1;
};

Store& Images() {
  static Store store;
  return store;
}

QString IdOf(const QUrl& source) {
  if (source.scheme() != QLatin1String("image") || source.host() != QLatin1String(NewsImageProvider::Name))
    return {};
  return source.path().mid(1);
}

}  // namespace

NewsImageProvider::NewsImageProvider() : QQuickImageProvider(QQmlImageProviderBase::Image) {}

QImage NewsImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  QImage image;
  {
    Store& store = Images();
    std::lock_guard lock(store.mutex);
    auto it = store.images.find(id);
    if (it != store.images.end()) image = it->second;
  }
  // The pictures are already decoded at the card's width; the view scales them further itself.
  Q_UNUSED(requestedSize);
  if (size != nullptr) *size = image.size();
  return image;
}

QUrl NewsImageProvider::Put(const QImage& image) {
  Store& store = Images();
  std::lock_guard lock(store.mutex);
  const QString id = QString::number(store.next++);
  store.images[id] = image;
  return QUrl(QStringLiteral("image://%1/%2").arg(QLatin1String(Name), id));
}

void NewsImageProvider::Remove(const QUrl& source) {
  const QString id = IdOf(source);
  if (id.isEmpty()) return;
  Store& store = Images();
  std::lock_guard lock(store.mutex);
  store.images.erase(id);
}

QImage NewsImageProvider::Find(const QUrl& source) {
  const QString id = IdOf(source);
  Store& store = Images();
  std::lock_guard lock(store.mutex);
  auto it = store.images.find(id);
  return it == store.images.end() ? QImage() : it->second;
}

}  // namespace orv::launcher::services
