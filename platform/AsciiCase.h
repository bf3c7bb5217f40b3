#pragma once
// Comparing names the way Windows compares them, ignoring case; only ASCII letters are folded, so
// the result never depends on a locale.
#include <cstddef>
#include <string_view>

namespace orv::platform {

inline char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

}  // namespace orv::platform
