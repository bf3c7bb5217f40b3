/*
 * Turns numbers into text and back through to_chars and from_chars, which ignore the locale.
 * Parsing yields none on failure instead of throwing.
 */
#include "core/Invariant.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace orv::launcher::core::Invariant {

namespace {
template <typename T>
std::string ToChars(T value) {
  // Ample for both uses: a 64-bit integer takes at most 20 characters and the shortest form of a
  // double 24.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

template <typename T>
std::optional<T> FromChars(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  T value{};
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it can't use, so "12x" is refused only by the pointer
  // check.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}
}  // namespace

std::string Format(std::int64_t value) { return ToChars(value); }
std::string Format(std::uint64_t value) { return ToChars(value); }
std::string Format(double value) { return ToChars(value); }

std::string FormatFixed(double value, int decimals) {
  double scale = std::pow(10.0, decimals);
  // Rounding comes first because to_chars breaks exact ties to even: 2.5 with no decimals gives
  // "3" here, not "2".
  double rounded = std::round(value * scale) / scale;
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

void AppendDigits(std::string& out, std::int64_t value, int width) {
  // The width must lie within 0 to 20. Filling from the right drops higher digits: 2024 at width 2
  // gives "24".
  char buf[20];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<size_t>(width));
}

std::optional<std::int64_t> ParseInt64(std::string_view text) { return FromChars<std::int64_t>(text); }
std::optional<std::int32_t> ParseInt32(std::string_view text) { return FromChars<std::int32_t>(text); }
std::optional<std::uint64_t> ParseUInt64(std::string_view text) {
  if (!text.empty() && text.front() == '-') return std::nullopt;
  return FromChars<std::uint64_t>(text);
}

}  // namespace orv::launcher::core::Invariant
