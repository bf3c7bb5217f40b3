/*
 * Appends JSON to one string as the caller walks its data, without keeping a stack of open
 * brackets. Whether a comma is due is read from the last character written, so a bracket must be
 * opened before the first Name or Element. Each member value follows a Name and each array value
 * follows Element; the caller is responsible for that order and for matching brackets.
 */
#include "core/JsonWriter.h"

#include "core/Errors.h"
#include "core/Invariant.h"

namespace orv::launcher::core {

namespace {

bool IsPlain(unsigned char c) {
  return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&' && c != '\'' &&
         c != '`';
}

// One code point of strict UTF-8 starting at s[i] (a lead byte >= 0x80), advancing i.
std::uint32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  int extra = 0;
  std::uint32_t cp = 0, min = 0;
  // The lead byte fixes the number of continuation bytes and the smallest code point that needs
  // this length. C0, C1 and F5 upwards can't start a valid character.
  if (lead >= 0xC2 && lead <= 0xDF) extra = 1, cp = lead & 0x1Fu, min = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) extra = 2, cp = lead & 0x0Fu, min = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) extra = 3, cp = lead & 0x07u, min = 0x10000;
  else throw JsonException("text is not valid UTF-8");
  // Checked before the continuation bytes are read, so a character cut off at the end is refused
  // without reading past it.
  if (s.size() - i <= static_cast<std::size_t>(extra)) throw JsonException("text is not valid UTF-8");
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) throw JsonException("text is not valid UTF-8");
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // Refuses overlong forms, such as E0 80 80, which decodes to 0 where 0x800 is the least, as well
  // as surrogates and values above U+10FFFF.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) throw JsonException("text is not valid UTF-8");
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

}  // namespace

void JsonWriter::Name(std::string_view name) {
  Separate();
  String(name);
  m_out += ':';
}

void JsonWriter::Element() { Separate(); }

void JsonWriter::Int(std::string_view name, std::int64_t v) {
  Name(name);
  m_out += Invariant::Format(v);
}

void JsonWriter::Bool(std::string_view name, bool v) {
  Name(name);
  m_out += v ? "true" : "false";
}

void JsonWriter::String(std::string_view s) {
  m_out += '"';
  for (std::size_t i = 0; i < s.size();) {
    std::size_t plain = i;
    while (plain < s.size() && IsPlain(static_cast<unsigned char>(s[plain]))) ++plain;
    // Copies a run of plain characters in one go; only the character that ended it needs a closer
    // look.
    m_out.append(s, i, plain - i);
    if ((i = plain) == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"': m_out += "\\\""; break;
        case '\\': m_out += "\\\\"; break;
        case '\b': m_out += "\\b"; break;
        case '\f': m_out += "\\f"; break;
        case '\n': m_out += "\\n"; break;
        case '\r': m_out += "\\r"; break;
        case '\t': m_out += "\\t"; break;
        default: Escape(c);  // other control characters, DEL and the HTML-sensitive ones
      }
      continue;
    }
    const std::uint32_t cp = DecodeUtf8(s, i);
    if (cp > 0xFFFF) {
      // U+1F600 less 0x10000 is 0xF600: its upper bits give D83D and its lower ten bits DE00.
      Escape(0xD800 + ((cp - 0x10000) >> 10));
      Escape(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      Escape(cp);
    }
  }
  m_out += '"';
}

void JsonWriter::Text(std::string_view name, const std::optional<std::string>& v) {
  if (!v) return;
  Name(name);
  String(*v);
}

void JsonWriter::Separate() {
  // Looking at the last character is enough, because a finished string ends in a quote even when
  // its text ends in a bracket.
  const char last = m_out.back();
  if (last != '{' && last != '[') m_out += ',';
}

void JsonWriter::Escape(std::uint32_t unit) {
  static constexpr char hex[] = "0123456789ABCDEF";
  const char buf[6] = {'\\', 'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF],
                       hex[unit & 0xF]};
  m_out.append(buf, 6);
}

}  // namespace orv::launcher::core
