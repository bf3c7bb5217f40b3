// A news card's picture, from any bytes: refused with a reason, or a picture at the card's width and
// at most its height; and no decode, refused or not, raises the process's peak memory by more than
// the largest picture a card accepts needs (a few bytes can declare an enormous bitmap).
#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

#include <cstring>
#include <fstream>
#include <string>

#include "app/viewmodels/NewsCardImage.h"
#include "core/Errors.h"
#include "tests/fuzz/FuzzCheck.h"

using orv::fuzz::Expect;
namespace NewsCardImage = orv::launcher::viewmodels::NewsCardImage;

namespace {

// "VmRSS:" or "VmHWM:" of /proc/self/status, in KiB.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

// What a decode may add to the peak under the address sanitizer's redzones: the whole-decoded
// picture at its cap and the card picture at its largest, with room to spare.
constexpr long kPeakBudgetKiB = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);  // the format plugins
  QImageReader::supportedImageFormats();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKiB("VmRSS:");
  try {
    const QImage image = NewsCardImage::Decode(buffer);
    Expect(image.width() == NewsCardImage::Width, "a card picture " + std::to_string(image.width()) + " wide");
    Expect(image.height() >= 1 && image.height() <= NewsCardImage::MaxHeight,
           "a card picture " + std::to_string(image.height()) + " high");
  } catch (const orv::launcher::core::InvalidDataException& e) {
    Expect(std::strlen(e.what()) > 0, "a refusal without a reason");
  }
  const long grown = StatusKiB("VmHWM:") - before;
  Expect(grown <= kPeakBudgetKiB, "a decode raised the peak by " + std::to_string(grown) + " KiB");
  return 0;
}
