/*
 * Turns a cached picture into a bitmap of the card's width. The file overload opens the file and
 * passes it to the device overload, which reads the declared size first, refuses by it, has the
 * reader scale to the card's width and finally checks that the result has the size that was asked
 * for.
 */
#include "app/viewmodels/NewsCardImage.h"

#include <QFile>
#include <QImageReader>
#include <mutex>
#include <string>

#include "core/Errors.h"

namespace orv::launcher::viewmodels::NewsCardImage {

namespace {

std::string SizeText(QSize size) { return std::to_string(size.width()) + " x " + std::to_string(size.height()); }

[[noreturn]] void Refuse(const std::string& why) { throw core::InvalidDataException(why); }

}  // namespace

QImage Decode(QIODevice& device) {
  // The limit is global to Qt, so one call sets it, before the first reader here is made.
  static std::once_flag limited;
  std::call_once(limited, [] { QImageReader::setAllocationLimit(DecoderLimitMiB); });
  QImageReader reader(&device);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) {
    // Without its size, a picture cannot be bounded before it is decoded.
    Refuse(reader.canRead() ? std::string("picture of unknown size") : reader.errorString().toStdString());
  }
  // Widened before multiplying, since the product of two large int sides can overflow.
  const qint64 pixels = qint64(size.width()) * size.height();
  if (size.width() > MaxSide || size.height() > MaxSide || pixels > MaxPixels) Refuse("picture too large: " + SizeText(size));

  // Rounded to the nearest pixel by adding half the divisor: 700 x 500 gives (240000 + 350) / 700
  // = 343. A picture of 8000 x 5 gives 0 and is refused below.
  const qint64 height = (qint64(size.height()) * Width + size.width() / 2) / size.width();
  if (height < 1) Refuse("picture too wide for a card: " + SizeText(size));
  if (height > MaxHeight) Refuse("picture too tall for a card: " + SizeText(size));
  const QSize scaled = size.width() == Width ? size : QSize(Width, static_cast<int>(height));
  if (scaled != size) {
    if (!reader.supportsOption(QImageIOHandler::ScaledSize) && pixels > MaxWholePixels)
      Refuse("picture too large: " + SizeText(size));
    reader.setScaledSize(scaled);
    reader.setQuality(100);  // smooth interpolation
  }

  QImage image = reader.read();
  if (image.isNull()) Refuse(reader.errorString().toStdString());
  // A file whose pixels disagree with the size it declared was not bounded by the checks above.
  if (image.size() != scaled) Refuse("picture decoded at " + SizeText(image.size()) + ", not " + SizeText(scaled));
  return image;
}

QImage Decode(const std::filesystem::path& file) {
  QFile in(QString::fromStdString(file.string()));
  if (!in.open(QIODevice::ReadOnly)) throw core::IoException(core::IoErrorKind::Other, in.errorString().toStdString());
  return Decode(in);
}

}  // namespace orv::launcher::viewmodels::NewsCardImage
