// Manifest and journal paths under the game folder, held against the path rules read independently:
// a path is refused (as invalid data, with its message) exactly when a rule refuses it, and an
// accepted one is the root joined with its pieces, never anywhere else.
#include "core/io/SafeFs.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace orv::launcher::core;
using orv::fuzz::Expect;

namespace {

// Every white-space character of Unicode in its UTF-8 form.
constexpr std::string_view kWhiteSpace[] = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
    "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool OnlyWhiteSpace(std::string_view s) {
  while (!s.empty()) {
    bool found = false;
    for (auto w : kWhiteSpace) {
      if (s.starts_with(w)) {
        s.remove_prefix(w.size());
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool RulesRefuse(std::string_view rel) {
  if (rel.empty() || OnlyWhiteSpace(rel)) return true;
  if (rel.find(':') != std::string_view::npos || rel.find('\0') != std::string_view::npos) return true;
  if (rel.front() == '/' || rel.front() == '\\') return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = rel.find_first_of("/\\", start);
    const std::string_view piece = rel.substr(start, end == std::string_view::npos ? end : end - start);
    if (piece.empty() || piece == "." || piece == ".." || piece.back() == ' ' || piece.back() == '.') return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string rel(orv::fuzz::Text(data, size));
  const bool refuse = RulesRefuse(rel);
  try {
    const std::filesystem::path full = io::SafeFs::ResolveUnder("/srv/games/X/", rel);
    Expect(!refuse, "a path the rules refuse was accepted");
    std::string joined = rel;
    for (char& c : joined)
      if (c == '\\') c = '/';
    Expect(full.string() == "/srv/games/X/" + joined, "an accepted path is not the root joined with its pieces");
  } catch (const InvalidDataException& e) {
    Expect(refuse, "a path the rules accept was refused");
    // (what() ends at a NUL byte, so the message of a path holding one reads as far as that.)
    const std::string message = "illegal path '" + rel + "'";
    Expect(std::string(e.what()) == message.substr(0, message.find('\0')), "a refusal without its message");
  }
  return 0;
}
