/*
 * Parses a whole document up front into a flat token list, then serves typed reads from it. The
 * SAX parser sends events to TapeBuilder, which appends tokens and string bytes to the cursor's
 * own buffers and takes one number from JsonNumberScan for each number event. Those two must stay
 * in step, which the constructor confirms at the end. After that the reads only move m_pos
 * forward, while Object and Array keep m_path current so that a failure can name its place.
 */
#include "core/JsonCursor.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/JsonNumberScan.h"

namespace orv::launcher::core {

namespace {

// Counts open objects and arrays together: the 64th may open, the 65th throws.
constexpr std::size_t MaxDepth = 64;

using Kind = JsonCursor::Kind;
using Token = JsonCursor::Token;

// Receives the SAX events and records them as tokens.
class TapeBuilder {
 public:
  using Json = nlohmann::json;

  TapeBuilder(std::vector<Token>& tokens, std::string& text, JsonNumberScan& numbers)
      : m_tokens(tokens), m_text(text), m_numbers(numbers) {}

  bool null() { return Push(Kind::Null); }
  bool boolean(bool v) { return Push(Kind::Bool, v ? 1u : 0u); }
  bool number_integer(Json::number_integer_t v) {
    // The text isn't needed here, but the call must stay: it keeps the scan in step with the
    // events and throws on a malformed number.
    m_numbers.Next();
    return Push(Kind::Int, 0, static_cast<std::uint64_t>(v));
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    auto number = m_numbers.Next();
    if (number.beyondDouble) return PushNonInteger(number.text);
    return Push(Kind::UInt, 0, v);
  }
  // The converted value is dropped, since no read returns a floating-point number; the text is
  // enough to choose the kind.
  bool number_float(Json::number_float_t, const Json::string_t&) { return PushNonInteger(m_numbers.Next().text); }
  bool string(Json::string_t& s) { return PushText(Kind::String, s); }
  bool binary(Json::binary_t&) { return false; }  // never produced by JSON text
  bool key(Json::string_t& s) { return PushText(Kind::Key, s); }
  bool start_object(std::size_t) { return Open(Kind::BeginObject); }
  bool end_object() { return Close(Kind::EndObject); }
  bool start_array(std::size_t) { return Open(Kind::BeginArray); }
  bool end_array() { return Close(Kind::EndArray); }
  bool parse_error(std::size_t, const std::string&, const Json::exception& e) { throw JsonException(e.what()); }

 private:
  // A number that no integer member takes: one with a fraction or exponent, or an integer beyond 64 bits,
  // which the parser hands over as a float (and the scan as a zero when it is beyond the double range
  // too). Its text tells the two apart.
  bool PushNonInteger(std::string_view text) {
    // 1e400 becomes Float and is a type mismatch for an integer read, while 99999999999999999999
    // becomes HugeInt and is reported as out of range.
    return Push(text.find_first_of(".eE") == std::string_view::npos ? Kind::HugeInt : Kind::Float);
  }
  bool Push(Kind kind, std::uint32_t length = 0, std::uint64_t value = 0) {
    m_tokens.push_back(Token{kind, length, value});
    return true;
  }
  bool PushText(Kind kind, const std::string& s) {
    // Token::length has 32 bits, so a longer string would be cut silently by the cast below.
    if (s.size() > std::numeric_limits<std::uint32_t>::max()) throw JsonException("string too long");
    // The token must be pushed before the text is appended, because the current buffer size is the
    // offset where this string starts.
    Push(kind, static_cast<std::uint32_t>(s.size()), m_text.size());
    m_text += s;
    return true;
  }
  bool Open(Kind kind) {
    if (m_open.size() >= MaxDepth) throw JsonException("JSON nesting is deeper than 64 levels");
    // Remembers the index that the begin token is about to take, so that Close can find it.
    m_open.push_back(m_tokens.size());
    return Push(kind);
  }
  bool Close(Kind kind) {
    // Stores the index of the end token pushed just below. For [1] the tokens are begin 0, number
    // 1 and end 2, so token 0 gets the value 2.
    m_tokens[m_open.back()].value = m_tokens.size();
    m_open.pop_back();
    return Push(kind);
  }

  std::vector<Token>& m_tokens;
  std::string& m_text;
  JsonNumberScan& m_numbers;
  // Indexes of the begin tokens still open, innermost last.
  std::vector<std::size_t> m_open;
};

const char* Describe(const Token& t) {
  switch (t.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "a boolean";
    case Kind::Int:
    case Kind::UInt: return "an integer";
    case Kind::Float: return "a number with a fraction or exponent";
    case Kind::HugeInt: return "an integer beyond 64 bits";
    case Kind::String: return "a string";
    case Kind::BeginObject: return "an object";
    case Kind::BeginArray: return "an array";
    // Reached for a key or an end token, where a value was expected.
    default: return "a misplaced token";
  }
}

}  // namespace

JsonCursor::JsonCursor(std::string_view json) {
  m_text.reserve(json.size());
  JsonNumberScan numbers(json);
  TapeBuilder builder(m_tokens, m_text, numbers);
  // strict: nothing but white space may follow the value; comments are not skipped but rejected.
  const std::string_view text = numbers.ParserText();
  nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &builder, nlohmann::json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  // A number left over means that some event was missed, and number tokens could then carry the
  // wrong kind.
  if (!numbers.Done()) throw JsonException("JSON text out of step with its numbers");
}

void JsonCursor::Skip() {
  const Token& t = Take();
  // Jumps past the matching end token without visiting the contents, so the cost doesn't depend on
  // their size. A scalar was already consumed by Take.
  if (t.kind == Kind::BeginObject || t.kind == Kind::BeginArray) m_pos = static_cast<std::size_t>(t.value) + 1;
}

bool JsonCursor::TakeNull() {
  if (Peek().kind != Kind::Null) return false;
  ++m_pos;
  return true;
}

std::optional<std::string> JsonCursor::ReadText() {
  const Token& t = Take();
  if (t.kind == Kind::Null) return std::nullopt;
  if (t.kind != Kind::String) Mismatch("a string", t);
  return std::string(TextOf(t));
}

std::string JsonCursor::ReadElementText() {
  const Token& t = Take();
  if (t.kind != Kind::String) Mismatch("a string", t);
  return std::string(TextOf(t));
}

// The parser gives non-negative integers as unsigned, negative ones as signed.
std::int64_t JsonCursor::ReadInteger(std::int64_t min, std::int64_t max, const char* range) {
  const Token& t = Take();
  bool fits = false;
  // Compared as unsigned because the value may exceed the signed range; this relies on max not
  // being negative. For ReadInt32, 2147483648 is above 2147483647 and fails. The lower bound needs
  // no check, since min is negative for both callers.
  if (t.kind == Kind::UInt) fits = t.value <= static_cast<std::uint64_t>(max);
  else if (t.kind == Kind::Int) fits = static_cast<std::int64_t>(t.value) >= min && static_cast<std::int64_t>(t.value) <= max;
  else if (t.kind != Kind::HugeInt) Mismatch("an integer", t);
  // HugeInt also ends here with fits still false, so it gets the range message and not a type
  // mismatch.
  if (!fits) Fail(std::string("integer out of the ") + range + " range");
  return static_cast<std::int64_t>(t.value);
}

std::int64_t JsonCursor::ReadInt64() {
  return ReadInteger(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                     "64-bit signed");
}

std::int32_t JsonCursor::ReadInt32() {
  return static_cast<std::int32_t>(ReadInteger(std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max(), "32-bit signed"));
}

bool JsonCursor::ReadBool() {
  const Token& t = Take();
  if (t.kind != Kind::Bool) Mismatch("true or false", t);
  // A boolean is kept in the length field, not in value.
  return t.length != 0;
}

std::optional<bool> JsonCursor::ReadOptionalBool() {
  if (TakeNull()) return std::nullopt;
  return ReadBool();
}

void JsonCursor::Mismatch(const char* expected, const Token& got) const {
  Fail(std::string("expected ") + expected + ", got " + Describe(got));
}

void JsonCursor::Fail(const std::string& what) const {
  std::string where = "$";
  for (const auto& seg : m_path) {
    // An empty member name still points into m_text, so its data is not null and it isn't taken
    // for an array element.
    if (seg.name.data() == nullptr) {
      where += '[' + Invariant::Format(static_cast<std::uint64_t>(seg.index)) + ']';
    } else {
      where += '.';
      where += seg.name;
    }
  }
  throw JsonException("JSON value at " + where + ": " + what);
}

}  // namespace orv::launcher::core
