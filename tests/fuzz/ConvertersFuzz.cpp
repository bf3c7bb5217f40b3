// The converters' parameter parsers, from any text: a number they accept is the value the C library's
// correctly rounding strtod (or strtoll) gives for the same text without its thousands separators.
#include <QString>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/views/Converters.h"
#include "tests/fuzz/FuzzCheck.h"

using orv::fuzz::Expect;
namespace Converters = orv::launcher::views::Converters;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::string utf8 = text.toStdString();
  if (std::memchr(utf8.data(), '\0', utf8.size()) != nullptr) return 0;  // strtod would stop there

  if (const auto value = Converters::ParseInvariantDouble(text)) {
    std::string plain;
    for (char c : utf8)
      if (c != ',') plain += c;
    char* end = nullptr;
    const double expected = std::strtod(plain.c_str(), &end);
    while (end != nullptr && (*end == ' ' || (*end >= '\t' && *end <= '\r'))) ++end;
    Expect(end != nullptr && *end == '\0', "accepted what strtod does not read whole: " + utf8);
    Expect(std::memcmp(&*value, &expected, sizeof expected) == 0 || (std::isnan(*value) && std::isnan(expected)),
           "rounds otherwise than strtod: " + utf8);
  }

  if (const auto value = Converters::ParseInvariantInt32(text)) {
    errno = 0;
    char* end = nullptr;
    const long long expected = std::strtoll(utf8.c_str(), &end, 10);
    Expect(errno == 0 && expected == *value, "an integer read otherwise than strtoll: " + utf8);
  }
  return 0;
}
