// Decodes one news picture as a card does and says how much memory that took: the growth of the
// process's peak resident size over its size just before the decode, in KiB. Prints
// "<KiB> <width>x<height>" for a picture, or "<KiB> refused: <reason>".
#include <QCoreApplication>
#include <QImageReader>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/viewmodels/NewsCardImage.h"
#include "core/Errors.h"

namespace {

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in KiB.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  QCoreApplication app(argc, argv);
  // The format plugins (GIF, JPEG, ICO) load before the measure: their code is no cost of a picture.
  QImageReader::supportedImageFormats();
  // The peak starts again from the present size (Linux 4.0 and later).
  if (!(std::ofstream("/proc/self/clear_refs") << "5")) return 70;
  const long before = StatusKiB("VmRSS:");
  std::string outcome;
  try {
    const QImage image = orv::launcher::viewmodels::NewsCardImage::Decode(std::filesystem::path(argv[1]));
    outcome = std::to_string(image.width()) + "x" + std::to_string(image.height());
  } catch (const std::exception& e) {
    outcome = std::string("refused: ") + e.what();
  }
  std::printf("%ld %s\n", StatusKiB("VmHWM:") - before, outcome.c_str());
  return 0;
}
