/*
 * Works on paths as text and elements, without resolving links on disk. Everything that ignores
 * case goes through the one folding function, so equality, order and hash agree on which names are
 * the same.
 */
#include "core/PathUtil.h"

#include <algorithm>

namespace orv::launcher::core::PathUtil {

namespace fs = std::filesystem;

namespace {
char Fold(char c) { return FoldAscii(c); }
}  // namespace

fs::path FullPath(const fs::path& p) { return fs::absolute(p).lexically_normal(); }

fs::path Normalize(const fs::path& p) {
  // Normalising "/a/b/." leaves "/a/b/", so the separator is cut here to make it compare equal to
  // "/a/b".
  std::string s = FullPath(p).string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

// The name is appended as text: unlike the path operator "/", a name that starts with "/" does not
// replace the base.
fs::path Join(const fs::path& base, std::string_view name) {
  std::string s = base.string();
  if (!s.empty() && s.back() != '/') s += '/';
  s += name;
  return fs::path(s);
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), Fold);
  return out;
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned bytes, so a UTF-8 byte above 127 sorts after ASCII even where char is
    // signed.
    auto ca = static_cast<unsigned char>(Fold(a[i]));
    auto cb = static_cast<unsigned char>(Fold(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareIgnoreCase(a, b) == 0;
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix) {
  // The length test must come first, or the subtraction would wrap.
  return s.size() >= suffix.size() && EqualsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

// Going by elements keeps "/a/bc" from counting as under "/a/b", which a plain text prefix test
// would accept.
bool LiesUnder(const fs::path& path, const fs::path& root, bool ignoreCase) {
  fs::path p = Normalize(path), r = Normalize(root);
  auto pi = p.begin(), ri = r.begin();
  for (; ri != r.end(); ++ri, ++pi) {
    if (ri->empty()) continue;  // the empty element after a trailing separator
    if (pi == p.end()) return false;
    bool same = ignoreCase ? EqualsIgnoreCase(pi->string(), ri->string()) : *pi == *ri;
    if (!same) return false;
  }
  return true;
}

// Must fold exactly as EqualsIgnoreCase does, or equal keys would land in different buckets.
size_t HashIgnoreCase::operator()(std::string_view s) const {
  size_t h = 1469598103934665603ull;  // FNV-1a over the folded bytes
  for (char c : s) {
    h ^= static_cast<unsigned char>(Fold(c));
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace orv::launcher::core::PathUtil
