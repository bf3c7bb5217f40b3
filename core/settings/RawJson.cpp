/*
 * Turns JSON text into a tree of RawJson values and back while each number stays text. Parse runs
 * a JsonNumberScan over the text, then hands the scan's parser text to nlohmann's event parser,
 * whose events drive a Builder. Builder takes one number text from the scan per number event and
 * assembles containers on a stack, so events and scan must advance together; a mismatch ends in
 * JsonException. Dump walks the finished tree recursively into a single string, and the accessors
 * check the kind before they hand anything out.
 */
#include "core/settings/RawJson.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/JsonNumberScan.h"

namespace orv::launcher::core::settings {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The nearest value of type T; beyond its range an infinity, below it a zero, of the number's sign.
template <typename T>
T ParseFloating(const std::string& text) {
  T value{};
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports overflow and underflow with the same error and leaves value untouched, so
  // the decimal exponent tells them apart: as a double, 1e400 gives infinity and -1e-400 gives
  // -0.0.
  if (res.ec == std::errc::result_out_of_range) {
    bool negative = !text.empty() && text[0] == '-';
    auto exp = JsonNumberScan::DecimalExponent(text);
    T magnitude = (exp && *exp >= 0) ? std::numeric_limits<T>::infinity() : T(0);
    return negative ? -magnitude : magnitude;
  }
  if (res.ec != std::errc()) throw InvalidOperationException("not a JSON number: " + text);
  return value;
}

using nlohmann::json;

// Builds a RawJson from the parser's events, enforcing the depth limit as containers open. nlohmann
// reports integers as values (so "-0" would come back as "0"); each number takes its own text from the
// scan instead, and the parser's value only serves to check that the two are in step.
class Builder final : public nlohmann::json_sax<json> {
 public:
  explicit Builder(JsonNumberScan& numbers) : m_numbers(numbers) {}

  // To be called once, after the last event, because the root is moved out. A number left in the
  // scan or a container still open means that the tree cannot be relied on.
  RawJson Take() {
    if (!m_numbers.Done() || !m_stack.empty()) throw JsonException("JSON text out of step with its numbers");
    return std::move(m_root);
  }

  bool null() override { return Put(RawJson()); }
  bool boolean(bool value) override { return Put(RawJson::Bool(value)); }
  bool number_integer(number_integer_t value) override {
    auto number = m_numbers.Next();
    return PutInteger(number, Invariant::ParseInt64(number.text) == value);
  }
  bool number_unsigned(number_unsigned_t value) override {
    auto number = m_numbers.Next();
    // A number flagged beyondDouble has to arrive as an unsigned 0, since nlohmann refuses a
    // number too large for a double. Its real text still goes into the tree.
    return PutInteger(number, number.beyondDouble ? value == 0 : Invariant::ParseUInt64(number.text) == value);
  }
  bool number_float(number_float_t, const string_t&) override {
    auto number = m_numbers.Next();
    // Only the flag is checked here, not the value. Integers too wide for 64 bits also arrive as
    // floats and keep all their digits through number.text.
    if (number.beyondDouble) throw JsonException("JSON text out of step with its numbers");
    return PutNumber(number.text);
  }
  bool string(string_t& value) override { return Put(RawJson::String(std::move(value))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(RawJson::Object()); }
  bool key(string_t& value) override {
    m_stack.back().key = std::move(value);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(RawJson::Array()); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    throw JsonException(e.what());
  }

 private:
  struct Frame {
    RawJson value;
    std::string key;
    std::unordered_map<std::string, size_t> index;  // member name to place, for duplicate names
  };

  bool PutInteger(const JsonNumberScan::Number& number, bool matches) {
    if (!matches) throw JsonException("JSON text out of step with its numbers");
    return PutNumber(number.text);
  }
  bool PutNumber(std::string_view text) { return Put(RawJson::RawNumber(std::string(text))); }

  bool Open(RawJson container) {
    // The stack holds the containers now open: the 64th nested one finds 63 entries and is
    // accepted, the 65th finds 64 and is refused.
    if (m_stack.size() >= static_cast<size_t>(RawJson::MaxDepth)) {
      throw JsonException("JSON nesting deeper than " + Invariant::Format(RawJson::MaxDepth) + " levels");
    }
    m_stack.push_back(Frame{std::move(container), {}, {}});
    return true;
  }
  // A container stays in its own frame until it closes, then joins its parent or becomes the root.
  // It is moved out first because the pop destroys the frame.
  bool Close() {
    RawJson done = std::move(m_stack.back().value);
    m_stack.pop_back();
    return Put(std::move(done));
  }
  bool Put(RawJson value) {
    if (m_stack.empty()) {
      m_root = std::move(value);
      return true;
    }
    Frame& top = m_stack.back();
    if (top.value.IsArray()) {
      top.value.GetItems().push_back(std::move(value));
      return true;
    }
    auto& members = top.value.GetMembers();
    // The index copies the key, which leaves top.key free to be moved into members. For
    // {"a":1,"b":2,"a":3} the index holds a at 0 and b at 1, so the third member overwrites
    // members[0], giving {"a":3,"b":2}.
    auto [it, added] = top.index.try_emplace(top.key, members.size());
    if (added) members.emplace_back(std::move(top.key), std::move(value));
    else members[it->second].second = std::move(value);
    return true;
  }

  JsonNumberScan& m_numbers;
  std::vector<Frame> m_stack;
  RawJson m_root;
};

}  // namespace

// Checks nothing. Dump writes a number's m_text verbatim, so the factories must ensure that it is
// valid JSON before it gets here.
RawJson::RawJson(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}

RawJson RawJson::Bool(bool value) {
  RawJson j(Kind::Bool);
  j.m_bool = value;
  return j;
}

RawJson RawJson::Integer(std::int64_t value) { return RawJson(Kind::Number, Invariant::Format(value)); }

RawJson RawJson::Number(double value) {
  if (!std::isfinite(value)) throw ArgumentException("JSON cannot hold a number that is not finite");
  return RawJson(Kind::Number, Invariant::Format(value));
}

RawJson RawJson::RawNumber(std::string text) {
  if (!JsonNumberScan::IsJsonNumber(text)) throw ArgumentException("not a JSON number: " + text);
  return RawJson(Kind::Number, std::move(text));
}

RawJson RawJson::String(std::string value) { return RawJson(Kind::String, std::move(value)); }

RawJson RawJson::Array(Items items) {
  RawJson j(Kind::Array);
  j.m_items = std::move(items);
  return j;
}

// Takes the members as given: unlike Parse it does not merge duplicate names, so Dump would write
// both and Find would return the first.
RawJson RawJson::Object(Members members) {
  RawJson j(Kind::Object);
  j.m_members = std::move(members);
  return j;
}

RawJson RawJson::Parse(std::string_view text) {
  JsonNumberScan numbers(text);
  Builder builder(numbers);
  const std::string_view parserText = numbers.ParserText();
  if (!json::sax_parse(parserText.data(), parserText.data() + parserText.size(), &builder, json::input_format_t::json,
                       /*strict=*/true, /*ignore_comments=*/false)) {
    throw JsonException("not a JSON text");
  }
  return builder.Take();
}

std::string RawJson::Dump() const {
  std::string out;
  DumpTo(out);
  return out;
}

namespace {
void DumpString(std::string& out, const std::string& value) {
  try {
    // nlohmann throws when the string is not valid UTF-8. String() accepts any bytes, so such a
    // value is only refused here, when it is written.
    out += json(value).dump(-1, ' ', /*ensure_ascii=*/true);
  } catch (const json::exception& e) {
    throw JsonException(e.what());
  }
}
}  // namespace

void RawJson::DumpTo(std::string& out) const {
  switch (m_kind) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += m_bool ? "true" : "false"; break;
    case Kind::Number: out += m_text; break;
    case Kind::String: DumpString(out, m_text); break;
    case Kind::Array:
      out += '[';
      for (size_t i = 0; i < m_items.size(); ++i) {
        if (i > 0) out += ',';
        m_items[i].DumpTo(out);
      }
      out += ']';
      break;
    case Kind::Object:
      out += '{';
      for (size_t i = 0; i < m_members.size(); ++i) {
        if (i > 0) out += ',';
        DumpString(out, m_members[i].first);
        out += ':';
        m_members[i].second.DumpTo(out);
      }
      out += '}';
      break;
  }
}

void RawJson::Require(Kind kind) const {
  if (m_kind != kind) throw InvalidOperationException("the JSON value is not of the kind asked for");
}

bool RawJson::AsBool() const {
  Require(Kind::Bool);
  return m_bool;
}

const std::string& RawJson::NumberText() const {
  Require(Kind::Number);
  return m_text;
}

bool RawJson::IsIntegerText() const {
  Require(Kind::Number);
  // A lone "-" is no integer, nor are 1.0 and 1e3, although their values are whole; -0 is one. The
  // number of digits is not limited.
  size_t start = (!m_text.empty() && m_text[0] == '-') ? 1 : 0;
  if (start == m_text.size()) return false;
  for (size_t i = start; i < m_text.size(); ++i) {
    if (!IsDigit(m_text[i])) return false;
  }
  return true;
}

double RawJson::AsDouble() const {
  Require(Kind::Number);
  return ParseFloating<double>(m_text);
}

float RawJson::AsFloat() const {
  Require(Kind::Number);
  // Parsed straight from the text, not narrowed from AsDouble, so the value is rounded once. 1e39
  // is finite as a double but infinity here.
  return ParseFloating<float>(m_text);
}

const std::string& RawJson::AsString() const {
  Require(Kind::String);
  return m_text;
}

const RawJson::Items& RawJson::GetItems() const {
  Require(Kind::Array);
  return m_items;
}

RawJson::Items& RawJson::GetItems() {
  Require(Kind::Array);
  return m_items;
}

const RawJson::Members& RawJson::GetMembers() const {
  Require(Kind::Object);
  return m_members;
}

RawJson::Members& RawJson::GetMembers() {
  Require(Kind::Object);
  return m_members;
}

// A linear search that throws when this is not an object. The pointer leads into the member
// vector, so appending a member can invalidate it.
const RawJson* RawJson::Find(std::string_view key) const {
  for (const auto& [name, value] : GetMembers()) {
    if (name == key) return &value;
  }
  return nullptr;
}

RawJson* RawJson::Find(std::string_view key) {
  return const_cast<RawJson*>(static_cast<const RawJson&>(*this).Find(key));
}

void RawJson::Set(std::string_view key, RawJson value) {
  // Find also enforces the object kind, which is why m_members can be used directly below.
  if (RawJson* existing = Find(key)) {
    *existing = std::move(value);
    return;
  }
  m_members.emplace_back(std::string(key), std::move(value));
}

}  // namespace orv::launcher::core::settings
