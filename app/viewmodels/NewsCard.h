#pragma once
// One news card of the main screen. Its texts come from the website as they are and are shown as plain
// text; only the picture arrives later (loaded in the background) and notifies.
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

namespace orv::launcher::viewmodels {

class NewsCard final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Title READ Title CONSTANT)
  Q_PROPERTY(QString Date READ Date CONSTANT)
  Q_PROPERTY(QString Tag READ Tag CONSTANT)
  Q_PROPERTY(QString Summary READ Summary CONSTANT)
  Q_PROPERTY(QString Url READ Url CONSTANT)
  Q_PROPERTY(QImage Image READ Image NOTIFY ImageChanged)
  // Where QML loads the picture from ("image://news/..."); empty while there is none.
  Q_PROPERTY(QUrl ImageSource READ ImageSource NOTIFY ImageChanged)

 public:
  // `tag` is shown upper-cased.
  NewsCard(QString title, QString date, const QString& tag, QString summary, QString url, QObject* parent = nullptr);
  ~NewsCard() override;

  const QString& Title() const { return m_title; }
  const QString& Date() const { return m_date; }
  const QString& Tag() const { return m_tag; }
  const QString& Summary() const { return m_summary; }
  const QString& Url() const { return m_url; }
  const QImage& Image() const { return m_image; }
  const QUrl& ImageSource() const { return m_imageSource; }

  // Setting the same bitmap again notifies nothing.
  void SetImage(const QImage& image);

 signals:
  void ImageChanged();

 private:
  QString m_title, m_date, m_tag, m_summary, m_url;
  QImage m_image;
  QUrl m_imageSource;
};

}  // namespace orv::launcher::viewmodels
