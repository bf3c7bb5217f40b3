#pragma once
// Strict reading of the launcher's JSON documents, shared by the typed readers of each document.
//
// The constructor checks the whole text with nlohmann's SAX parser: one JSON value, no comments,
// trailing commas or anything but white space after the value (a NUL byte neither), valid UTF-8,
// nesting at most 64 levels; a number of any magnitude is a number (JsonNumberScan). It keeps a flat
// list of tokens (strings gathered in one buffer) that a reader then walks like a pull parser. Members
// arrive in document order, so the last of a repeated member wins, in linear time even for the tens of
// thousands of members of a large state.json. Every failure is a JsonException whose message is the
// parser's own or names the offending value's place ("JSON value at $.files[2].size: ...").
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::launcher::core {

class JsonCursor {
 public:
  enum class Kind : std::uint8_t {
    Null, Bool, Int, UInt, Float, HugeInt, String, Key, BeginObject, EndObject, BeginArray, EndArray
  };

  struct Token {
    Kind kind;
    // String and Key: length in the text buffer. Bool: 0 or 1.
    std::uint32_t length = 0;
    // String and Key: offset in the text buffer. Int/UInt: the value's bits. BeginObject/BeginArray:
    // index of the matching end token.
    std::uint64_t value = 0;
  };

  // Parses the UTF-8 document `json`; throws JsonException when it is not well-formed.
  explicit JsonCursor(std::string_view json);

  const Token& Peek() const { return m_tokens[m_pos]; }
  const Token& Take() { return m_tokens[m_pos++]; }
  std::string_view TextOf(const Token& t) const { return std::string_view(m_text).substr(t.value, t.length); }

  // Passes over one value, whatever it holds.
  void Skip();
  // Passes over a null and answers true; answers false and consumes nothing for any other value.
  bool TakeNull();

  // Reads an object member by member: onMember(name) must consume exactly one value. False when the
  // value is null.
  template <class OnMember>
  bool Object(OnMember&& onMember) {
    const Token& t = Take();
    if (t.kind == Kind::Null) return false;
    if (t.kind != Kind::BeginObject) Mismatch("an object", t);
    while (Peek().kind != Kind::EndObject) {
      m_path.push_back({TextOf(Take()), 0});
      onMember(m_path.back().name);
      m_path.pop_back();
    }
    Take();
    return true;
  }

  // Reads an array element by element: onElement() must consume exactly one value. False when null.
  template <class OnElement>
  bool Array(OnElement&& onElement) {
    const Token& t = Take();
    if (t.kind == Kind::Null) return false;
    if (t.kind != Kind::BeginArray) Mismatch("an array", t);
    m_path.push_back({{}, 0});
    while (Peek().kind != Kind::EndArray) {
      onElement();
      ++m_path.back().index;
    }
    m_path.pop_back();
    Take();
    return true;
  }

  // Typed values. A null is none for the optional ones and an error for the others.
  std::optional<std::string> ReadText();
  // A text that may not be null (an element of a list of texts).
  std::string ReadElementText();
  std::int64_t ReadInt64();
  std::int32_t ReadInt32();
  bool ReadBool();
  std::optional<bool> ReadOptionalBool();

  [[noreturn]] void Mismatch(const char* expected, const Token& got) const;
  [[noreturn]] void Fail(const std::string& what) const;

 private:
  struct Segment {
    std::string_view name;  // null data for an array element
    std::size_t index;
  };

  // An integer within [min, max], `range` naming the range for the message.
  std::int64_t ReadInteger(std::int64_t min, std::int64_t max, const char* range);

  std::vector<Token> m_tokens;
  std::string m_text;
  std::size_t m_pos = 0;
  std::vector<Segment> m_path;
};

}  // namespace orv::launcher::core
