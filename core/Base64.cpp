/*
 * Converts between raw bytes and padded Base64 text, handling three bytes as four characters at a
 * time. Decode first strips white space from the text, then checks and converts it group by group,
 * so a fault in a late group discards the bytes already gathered. Neither direction keeps state
 * between calls.
 */
#include "core/Base64.h"

#include <algorithm>

namespace orv::launcher::core::Base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for '=' as well, so Decode must deal with padding before it calls this.
int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The length of the white-space character that `text` starts with (ASCII or a UTF-8 encoded Unicode
// space such as U+00A0 or U+3000), 0 when it starts with something else.
size_t LeadingSpace(std::string_view text) {
  static constexpr std::string_view kUnicodeSpaces[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
  if (text.empty()) return 0;
  // The range from tab to CR also takes in LF, vertical tab and form feed.
  if (text[0] == ' ' || (text[0] >= '\t' && text[0] <= '\r')) return 1;
  for (auto space : kUnicodeSpaces)
    if (text.substr(0, space.size()) == space) return space.size();
  return 0;
}

// Tries the last one, two and three bytes, and accepts a suffix only when one space character
// fills it entirely. For "A " the one-byte suffix matches at once.
size_t TrailingSpace(std::string_view text) {
  for (size_t n = 1; n <= 3 && n <= text.size(); ++n)
    if (LeadingSpace(text.substr(text.size() - n)) == n) return n;
  return 0;
}

}  // namespace

std::optional<std::vector<unsigned char>> Decode(std::string_view text) {
  while (size_t n = LeadingSpace(text)) text.remove_prefix(n);
  while (size_t n = TrailingSpace(text)) text.remove_suffix(n);
  std::string s;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s += c;
  // Empty or all-space text passes this test and yields an empty vector, not none.
  if (s.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out;
  for (size_t i = 0; i < s.size(); i += 4) {
    const bool last = i + 4 == s.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s[i + static_cast<size_t>(k)];
      if (c == '=') {
        // Padding may stand only in the third or fourth place of the last group, since one byte
        // already needs two characters.
        if (!last || k < 2) return std::nullopt;
        ++pad;
        v[k] = 0;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = Sextet(c);
      if (v[k] < 0) return std::nullopt;
    }
    // For "TWE=" the values 19, 22, 4 and 0 give 0x4D6100; with one pad, only 0x4D and 0x61 are
    // kept.
    unsigned triple = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                      (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out.push_back(static_cast<unsigned char>(triple >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>(triple >> 8));
    if (pad < 1) out.push_back(static_cast<unsigned char>(triple));
  }
  return out;
}

std::string Encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    // The cast to unsigned char comes first because a negative char would sign-extend and spoil
    // the higher bits.
    unsigned triple = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
    if (n > 1) triple |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (n > 2) triple |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(triple >> 18) & 63];
    out += kAlphabet[(triple >> 12) & 63];
    out += n > 1 ? kAlphabet[(triple >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[triple & 63] : '=';
  }
  return out;
}

}  // namespace orv::launcher::core::Base64
