/*
 * Holds a version as four numbers and a count of those actually given. The count matters beyond
 * printing: it makes 1.2 and 1.2.0 different versions, in comparison as in text.
 */
#include "core/Version.h"

#include "core/Invariant.h"

namespace orv::launcher::core {

Version::Version(std::int32_t major, std::int32_t minor) : m_parts{major, minor, 0, 0}, m_count(2) {}
Version::Version(std::int32_t major, std::int32_t minor, std::int32_t build)
    : m_parts{major, minor, build, 0}, m_count(3) {}
Version::Version(std::int32_t major, std::int32_t minor, std::int32_t build, std::int32_t revision)
    : m_parts{major, minor, build, revision}, m_count(4) {}

std::optional<Version> Version::Parse(std::string_view text) {
  std::array<std::int32_t, 4> parts{};
  int count = 0;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Refuses a fifth component and an empty piece, as in "1..2", "1.2." or an empty text.
    if (count == 4 || piece.empty()) return std::nullopt;
    for (char c : piece)
      if (c < '0' || c > '9') return std::nullopt;
    // Only digits get this far, so a failure here means a number too large, such as 2147483648.
    auto value = Invariant::ParseInt32(piece);
    if (!value) return std::nullopt;
    parts[static_cast<size_t>(count++)] = *value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count < 2) return std::nullopt;
  // The constructor sets a count of 2; the parsed parts and count then replace its values, which
  // covers all three lengths.
  Version v(parts[0], parts[1]);
  v.m_parts = parts;
  v.m_count = count;
  return v;
}

Version Version::FromProductStamp(std::optional<std::string_view> stamp) {
  std::string_view text = stamp ? *stamp : std::string_view("0.0.0");
  // "1.4.2+abc" is cut to "1.4.2"; without a "+" the search gives npos and the whole text is kept.
  text = text.substr(0, text.find('+'));
  if (auto v = Parse(text)) return *v;
  return Version(0, 0, 0);
}

std::string Version::ToString() const { return ToString(m_count); }

std::string Version::ToString(int count) const {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += '.';
    out += Invariant::Format(i < m_count ? m_parts[static_cast<size_t>(i)] : 0);
  }
  return out;
}

std::strong_ordering Version::operator<=>(const Version& other) const {
  for (size_t i = 0; i < 4; ++i) {
    // A missing component counts as -1, below the 0 that a parsed one can be at least, so 1.2
    // sorts before 1.2.0.
    std::int32_t a = static_cast<int>(i) < m_count ? m_parts[i] : -1;
    std::int32_t b = static_cast<int>(i) < other.m_count ? other.m_parts[i] : -1;
    if (a != b) return a <=> b;
  }
  return std::strong_ordering::equal;
}

}  // namespace orv::launcher::core
