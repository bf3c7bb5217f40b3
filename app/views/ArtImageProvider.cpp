#include "app/views/ArtImageProvider.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QImageReader>
#include <QtConcurrent>
#include <algorithm>
#include <map>
#include <mutex>

#include "core/Log.h"

namespace orv::launcher::views {

namespace {

const QString kFolder = QStringLiteral(":/Assets/ui");

// Filled once by Start, then only read (the futures are thread-safe).
struct Decodes {
  std::once_flag started;
  std::map<QString, QFuture<QImage>> pictures;
};

Decodes& Art() {
  static Decodes decodes;
  return decodes;
}

QImage Decode(const QString& path) {
  QImageReader reader(path);
  QImage image = reader.read();
  if (image.isNull()) {
    core::Log::Error("art: " + path.toStdString() + ": " + reader.errorString().toStdString());
    return image;
  }
  // Into the form the scene graph makes its textures from, which it then takes as it is: otherwise
  // it converts on the user-interface thread and keeps a second copy.
  if (image.format() != QImage::Format_RGB32) image.convertTo(QImage::Format_ARGB32_Premultiplied);
  return image;
}

}  // namespace

ArtImageProvider::ArtImageProvider() : QQuickImageProvider(QQmlImageProviderBase::Image) {}

void ArtImageProvider::Start() {
  Decodes& art = Art();
  std::call_once(art.started, [&art] {
    // The largest first: the last decode to end then ends soonest.
    QFileInfoList files = QDir(kFolder).entryInfoList({QStringLiteral("*.png")}, QDir::Files);
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) { return a.size() > b.size(); });
    for (const QFileInfo& file : files) {
      art.pictures.emplace(file.fileName(), QtConcurrent::run(Decode, file.filePath()));
    }
  });
}

QImage ArtImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  Start();
  const auto& pictures = Art().pictures;
  const auto it = pictures.find(id);
  QImage image;
  if (it != pictures.end()) {
    image = it->second.result();
  } else {
    core::Log::Error("art: no picture " + id.toStdString());
  }
  // A sharp window picture asks for a copy of the size it covers on the screen, exactly (the
  // proportions may differ from the picture's by a pixel's rounding).
  if (requestedSize.width() > 0 && requestedSize.height() > 0 && requestedSize != image.size() && !image.isNull())
    image = image.scaled(requestedSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (size != nullptr) *size = image.size();
  return image;
}

}  // namespace orv::launcher::views
