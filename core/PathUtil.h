#pragma once
// Path helpers shared by every layer above the platform. "Full path" means absolute and lexically
// normalised, never resolving symbolic links. Comparisons that ignore case fold ASCII only.
#include <filesystem>
#include <string>
#include <string_view>

namespace orv::launcher::core::PathUtil {

// absolute(p).lexically_normal().
std::filesystem::path FullPath(const std::filesystem::path& p);
// The full path without trailing separators; the bare root keeps its "/".
std::filesystem::path Normalize(const std::filesystem::path& p);
// Joins `name` to `base`, adding no separator when `base` already ends with one.
std::filesystem::path Join(const std::filesystem::path& base, std::string_view name);

// The folding of every comparison here that ignores case.
constexpr char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ToLowerAscii(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Ordinal comparison after ASCII folding: <0, 0 or >0.
int CompareIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix);

// True when `path` is `root` or lies below it, comparing full paths element by element.
bool LiesUnder(const std::filesystem::path& path, const std::filesystem::path& root, bool ignoreCase = false);

// Ordering and hashing for maps keyed by text that ignore ASCII case.
struct LessIgnoreCase {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareIgnoreCase(a, b) < 0; }
};
struct HashIgnoreCase {
  using is_transparent = void;
  size_t operator()(std::string_view s) const;
};

}  // namespace orv::launcher::core::PathUtil
