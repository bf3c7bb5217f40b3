#pragma once
// A dotted version of two to four non-negative components, each fitting a signed 32-bit integer
// (major.minor[.build[.revision]]). Shared by the launcher's own version and the self-update decisions.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::launcher::core {

class Version {
 public:
  Version(std::int32_t major, std::int32_t minor);
  Version(std::int32_t major, std::int32_t minor, std::int32_t build);
  Version(std::int32_t major, std::int32_t minor, std::int32_t build, std::int32_t revision);

  // Digits and dots only; none for any other text (signs, spaces, empty or over-long components).
  static std::optional<Version> Parse(std::string_view text);
  // The product version rule: the text before the first "+", parsed; 0.0.0 when absent or unparsable.
  static Version FromProductStamp(std::optional<std::string_view> stamp);

  int Count() const { return m_count; }
  std::int32_t Major() const { return m_parts[0]; }
  std::int32_t Minor() const { return m_parts[1]; }
  // -1 when the component is absent.
  std::int32_t Build() const { return m_count > 2 ? m_parts[2] : -1; }
  std::int32_t Revision() const { return m_count > 3 ? m_parts[3] : -1; }

  // Exactly the components it has, joined by dots.
  std::string ToString() const;
  // The first `count` components (absent ones as 0): the three-part text shown to the player.
  std::string ToString(int count) const;

  // Component by component from the left; an absent component is lower than any present one.
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }

 private:
  std::array<std::int32_t, 4> m_parts{};
  int m_count = 2;
};

}  // namespace orv::launcher::core
