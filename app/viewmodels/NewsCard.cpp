/*
 * Keeps a card's picture registered with the image provider while the card holds it: SetImage
 * removes the old entry before storing a new one, and the destructor removes the last.
 */
#include "app/viewmodels/NewsCard.h"

#include "app/services/NewsImageProvider.h"

namespace orv::launcher::viewmodels {

using services::NewsImageProvider;

NewsCard::NewsCard(QString title, QString date, const QString& tag, QString summary, QString url, QObject* parent)
    : QObject(parent),
      m_title(std::move(title)),
      m_date(std::move(date)),
      m_tag(tag.toUpper()),
      m_summary(std::move(summary)),
      m_url(std::move(url)) {}

NewsCard::~NewsCard() {
  if (!m_imageSource.isEmpty()) NewsImageProvider::Remove(m_imageSource);
}

void NewsCard::SetImage(const QImage& image) {
  // Copies of a QImage share a cache key until one is modified, and a null image's key is 0, so
  // clearing an empty card also stops here.
  if (image.cacheKey() == m_image.cacheKey()) return;
  if (!m_imageSource.isEmpty()) NewsImageProvider::Remove(m_imageSource);
  m_image = image;
  m_imageSource = image.isNull() ? QUrl() : NewsImageProvider::Put(image);
  emit ImageChanged();
}

}  // namespace orv::launcher::viewmodels
