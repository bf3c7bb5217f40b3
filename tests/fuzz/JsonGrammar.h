/*
 * Turns a text into a tree of JsonValue nodes by recursive descent, or into nothing at the first
 * rule broken. Parse makes a short-lived reader whose methods share one view and one position;
 * Value looks at the next byte and hands over to the method for that kind, and Object and Array
 * call Value again for what they hold. A method that returns false may leave the position and its
 * output half done, which is harmless because false travels straight up to Parse, which drops the
 * tree.
 */
#pragma once
// A second, deliberately plain reading of strict JSON (RFC 8259) for the fuzz targets to hold the
// launcher's readers against: one value with nothing but space, tab, CR or LF around it (a leading
// UTF-8 byte-order mark is skipped, as the readers do), well-formed UTF-8 without surrogates, every
// control character escaped, surrogate escapes in pairs, nesting at most 64 levels, numbers of any
// magnitude kept as their text. Nothing here is shared with the code under test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::fuzz {

// Declared ahead because a value holds a vector of members and each member holds a value by value.
struct JsonMember;

struct JsonValue {
  enum class Kind { Null, True, False, Number, String, Array, Object };
  Kind kind = Kind::Null;
  std::string text;  // a number's text, a string's decoded UTF-8
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // every occurrence, in document order
  // A scalar has 0, [] has 1 and [[]] has 2. ProtocolFuzz compares this with MaxDepth before it
  // wraps a document in one more object, so that 63 levels may become 64 but 64 are left alone.
  int depth = 0;  // levels of arrays and objects, this one included
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

class JsonGrammar {
 public:
  static constexpr int MaxDepth = 64;

  // The value of a strict JSON text; none for anything else.
  static std::optional<JsonValue> Parse(std::string_view text) {
    JsonGrammar g(text);
    // One mark is skipped at most: a second one reaches Value, starts no JSON value and is
    // refused.
    if (g.m_text.substr(0, 3) == "\xEF\xBB\xBF") g.m_pos = 3;
    JsonValue v;
    if (!g.Value(v, 0)) return std::nullopt;
    g.Space();
    // The grammar's methods stop where their value ends, so trailing text such as the 2 in "1 2"
    // is caught here.
    if (g.m_pos != g.m_text.size()) return std::nullopt;
    return v;
  }

 private:
  explicit JsonGrammar(std::string_view text) : m_text(text) {}

  bool AtEnd() const { return m_pos >= m_text.size(); }
  // The end reads as NUL, which no caller looks for, so running out of text takes the same refusal
  // path as a wrong character.
  char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
  void Space() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++m_pos;
  }
  // Moves the position on a full match alone. In "truex" it takes four characters and leaves the x
  // for the caller's next check to refuse.
  bool Literal(std::string_view word) {
    if (m_text.substr(m_pos, word.size()) != word) return false;
    m_pos += word.size();
    return true;
  }

  // level counts the arrays and objects already open around this value.
  bool Value(JsonValue& v, int level) {
    Space();
    if (AtEnd()) return false;
    const char c = Peek();
    if (c == '{' || c == '[') {
      // Checked before descending, which also bounds the recursion: the 64th nested array arrives
      // with level 63 and passes, the 65th arrives with 64 and is refused.
      if (level + 1 > MaxDepth) return false;
      v.depth = 1;
      return c == '{' ? Object(v, level + 1) : Array(v, level + 1);
    }
    if (c == '"') {
      v.kind = JsonValue::Kind::String;
      return String(v.text);
    }
    if (c == 't') return v.kind = JsonValue::Kind::True, Literal("true");
    if (c == 'f') return v.kind = JsonValue::Kind::False, Literal("false");
    if (c == 'n') return v.kind = JsonValue::Kind::Null, Literal("null");
    // Whatever starts no other kind is tried as a number, so a stray letter, or the ] after the
    // comma in "[1,]", fails there for want of a digit.
    v.kind = JsonValue::Kind::Number;
    return Number(v.text);
  }

  bool Object(JsonValue& v, int level) {
    v.kind = JsonValue::Kind::Object;
    ++m_pos;
    Space();
    if (Peek() == '}') return ++m_pos, true;
    for (;;) {
      // Reached again after a comma, where a name must follow: the } in {"a":1,} is not a quote
      // and is refused.
      Space();
      std::string name;
      if (Peek() != '"' || !String(name)) return false;
      Space();
      if (Peek() != ':') return false;
      ++m_pos;
      JsonValue member;
      if (!Value(member, level)) return false;
      // A scalar member has depth 0 and leaves this at 1; a member of depth 2 raises it to 3.
      v.depth = std::max(v.depth, member.depth + 1);
      v.members.push_back(JsonMember{std::move(name), std::move(member)});
      Space();
      if (Peek() == '}') return ++m_pos, true;
      if (Peek() != ',') return false;
      ++m_pos;
    }
  }

  bool Array(JsonValue& v, int level) {
    v.kind = JsonValue::Kind::Array;
    ++m_pos;
    Space();
    if (Peek() == ']') return ++m_pos, true;
    for (;;) {
      JsonValue item;
      if (!Value(item, level)) return false;
      v.depth = std::max(v.depth, item.depth + 1);
      v.items.push_back(std::move(item));
      Space();
      if (Peek() == ']') return ++m_pos, true;
      if (Peek() != ',') return false;
      ++m_pos;
    }
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  bool Number(std::string& out) {
    const std::size_t start = m_pos;
    auto digits = [&] {
      const std::size_t from = m_pos;
      while (IsDigit(Peek())) ++m_pos;
      return m_pos > from;
    };
    if (Peek() == '-') ++m_pos;
    // A leading zero stands alone: "01" yields the number 0 and leaves the 1, which the enclosing
    // array, object or Parse refuses.
    if (Peek() == '0') ++m_pos;
    else if (!digits()) return false;
    if (Peek() == '.') {
      ++m_pos;
      if (!digits()) return false;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++m_pos;
      if (Peek() == '+' || Peek() == '-') ++m_pos;
      if (!digits()) return false;
    }
    out = std::string(m_text.substr(start, m_pos - start));
    return true;
  }

  // Writes a code point as one to four UTF-8 bytes, six bits to each byte after the first: U+00E9
  // becomes C3 A9. String passes no surrogates, and a joined pair gives at most U+10FFFF, which
  // fits four bytes.
  static void Append(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  std::optional<std::uint32_t> Hex4() {
    // The loop below reads without looking for the end, so all four digits must be there first.
    if (m_pos + 4 > m_text.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = m_text[m_pos++];
      v <<= 4;
      if (IsDigit(c)) v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return std::nullopt;
    }
    return v;
  }

  // One UTF-8 character of a string, by the table of RFC 3629 (no overlong forms, no surrogates).
  bool Utf8(std::string& out) {
    const auto b0 = static_cast<unsigned char>(m_text[m_pos]);
    int length = 0;
    // These bounds apply to the second byte, where the narrowed cases differ: ED A0 80 would be
    // the surrogate U+D800, and A0 exceeds the 9F allowed after ED. Later bytes take the full
    // range 80 to BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) length = 2;
    else if (b0 == 0xE0) length = 3, lo = 0xA0;
    else if (b0 >= 0xE1 && b0 <= 0xEC) length = 3;
    else if (b0 == 0xED) length = 3, hi = 0x9F;
    else if (b0 >= 0xEE && b0 <= 0xEF) length = 3;
    else if (b0 == 0xF0) length = 4, lo = 0x90;
    else if (b0 >= 0xF1 && b0 <= 0xF3) length = 4;
    else if (b0 == 0xF4) length = 4, hi = 0x8F;
    else return false;
    if (m_pos + static_cast<std::size_t>(length) > m_text.size()) return false;
    for (int i = 1; i < length; ++i) {
      const auto b = static_cast<unsigned char>(m_text[m_pos + static_cast<std::size_t>(i)]);
      if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return false;
    }
    out.append(m_text.substr(m_pos, static_cast<std::size_t>(length)));
    m_pos += static_cast<std::size_t>(length);
    return true;
  }

  bool String(std::string& out) {
    ++m_pos;  // the opening quote
    for (;;) {
      if (AtEnd()) return false;
      // Unsigned, since with a signed char the bytes from 0x80 up would be negative and be refused
      // as control characters by the test below.
      const auto c = static_cast<unsigned char>(m_text[m_pos]);
      if (c == '"') return ++m_pos, true;
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!Utf8(out)) return false;
        continue;
      }
      ++m_pos;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (AtEnd()) return false;
      const char e = m_text[m_pos++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto cp = Hex4();
          // A low half may come only after a high one, so one met first is refused.
          if (!cp || (*cp >= 0xDC00 && *cp <= 0xDFFF)) return false;
          if (*cp >= 0xD800 && *cp <= 0xDBFF) {
            if (!Literal("\\u")) return false;
            auto low = Hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
            *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          Append(out, *cp);
          break;
        }
        default: return false;
      }
    }
  }

  // Borrowed from Parse's caller and needed during that call alone, since the tree holds copies in
  // strings of its own.
  std::string_view m_text;
  // Never passes the size of the text, which Literal relies on: substr throws when its start lies
  // beyond the end.
  std::size_t m_pos = 0;
};

}  // namespace orv::fuzz
