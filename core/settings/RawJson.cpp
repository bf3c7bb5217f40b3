#include "core/settings/RawJson.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/Errors.h"
#include "core/Invariant.h"

namespace orv::launcher::core::settings {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that can continue a number token (the lexer reads such a run as one token).
bool IsNumberChar(char c) { return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// The JSON number grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool IsJsonNumber(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i > start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

// For a JSON number other than zero, the power of ten of its leading digit (the value lies in
// [10^E, 10^(E+1))), saturated far beyond any floating-point range; none for a zero.
std::optional<std::int64_t> DecimalExponent(std::string_view s) {
  constexpr std::int64_t kLimit = 1'000'000'000;
  size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  std::optional<std::int64_t> lead;  // the exponent of the first non-zero digit, before the 'e' part
  std::int64_t intDigits = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    if (!lead && s[i] != '0') lead = intDigits;  // position from the left, fixed below
    if (intDigits < kLimit) ++intDigits;
  }
  if (lead) lead = intDigits - 1 - *lead;
  if (i < s.size() && s[i] == '.') {
    ++i;
    for (std::int64_t pos = 1; i < s.size() && IsDigit(s[i]); ++i, pos = std::min(pos + 1, kLimit)) {
      if (!lead && s[i] != '0') lead = -pos;
    }
  }
  if (!lead) return std::nullopt;
  std::int64_t exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    for (; i < s.size() && IsDigit(s[i]); ++i) exp = std::min(exp * 10 + (s[i] - '0'), kLimit);
    if (negative) exp = -exp;
  }
  return *lead + exp;
}

// The nearest value of type T; beyond its range an infinity, below it a zero, of the number's sign.
template <typename T>
T ParseFloating(const std::string& text) {
  T value{};
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    bool negative = !text.empty() && text[0] == '-';
    auto exp = DecimalExponent(text);
    T magnitude = (exp && *exp >= 0) ? std::numeric_limits<T>::infinity() : T(0);
    return negative ? -magnitude : magnitude;
  }
  if (res.ec != std::errc()) throw InvalidOperationException("not a JSON number: " + text);
  return value;
}

// The number tokens of a document in order, found by a scan that skips strings. nlohmann's parser
// reports integers as values (so "-0" would come back as "0") and refuses numbers that overflow a
// double; the scan keeps every token's own text and hands the parser a stand-in for those it would
// refuse. The stand-in is "0" padded with spaces to the same length, so positions in messages stay.
struct NumberScan {
  std::string text;                 // the document, with stand-ins where needed
  std::vector<std::string> tokens;  // each number token's original text
  std::vector<bool> replaced;       // whether the parser sees a stand-in for it
};

NumberScan ScanNumbers(std::string_view input) {
  NumberScan scan{std::string(input), {}, {}};
  std::string& s = scan.text;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\') ++i;
      }
      ++i;
    } else if (c == '-' || IsDigit(c)) {
      size_t start = i;
      while (i < s.size() && IsNumberChar(s[i])) ++i;
      std::string token = s.substr(start, i - start);
      bool standIn = IsJsonNumber(token) && std::isinf(ParseFloating<double>(token));
      if (standIn) s.replace(start, token.size(), "0" + std::string(token.size() - 1, ' '));
      scan.tokens.push_back(std::move(token));
      scan.replaced.push_back(standIn);
    } else {
      ++i;
    }
  }
  return scan;
}

using nlohmann::json;

// Builds a RawJson from the parser's events, enforcing the depth limit as containers open.
class Builder final : public nlohmann::json_sax<json> {
 public:
  explicit Builder(const NumberScan& scan) : m_scan(scan) {}

  RawJson Take() {
    if (m_next != m_scan.tokens.size() || !m_stack.empty()) throw JsonException("JSON text out of step with its numbers");
    return std::move(m_root);
  }

  bool null() override { return Put(RawJson()); }
  bool boolean(bool value) override { return Put(RawJson::Bool(value)); }
  bool number_integer(number_integer_t value) override { return PutInteger(Invariant::ParseInt64(NextToken()) == value); }
  bool number_unsigned(number_unsigned_t value) override {
    const std::string& token = NextToken();
    return PutInteger(m_scan.replaced[m_next - 1] ? value == 0 : Invariant::ParseUInt64(token) == value);
  }
  bool number_float(number_float_t, const string_t&) override {
    const std::string& token = NextToken();
    if (m_scan.replaced[m_next - 1]) throw JsonException("JSON text out of step with its numbers");
    return PutNumber(token);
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

  const std::string& NextToken() {
    if (m_next >= m_scan.tokens.size()) throw JsonException("JSON text out of step with its numbers");
    return m_scan.tokens[m_next++];
  }
  bool PutInteger(bool matches) {
    if (!matches) throw JsonException("JSON text out of step with its numbers");
    return PutNumber(m_scan.tokens[m_next - 1]);
  }
  bool PutNumber(const std::string& token) { return Put(RawJson::RawNumber(token)); }

  bool Open(RawJson container) {
    if (m_stack.size() >= static_cast<size_t>(RawJson::MaxDepth)) {
      throw JsonException("JSON nesting deeper than " + Invariant::Format(RawJson::MaxDepth) + " levels");
    }
    m_stack.push_back(Frame{std::move(container), {}, {}});
    return true;
  }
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
    auto [it, added] = top.index.try_emplace(top.key, members.size());
    if (added) members.emplace_back(std::move(top.key), std::move(value));
    else members[it->second].second = std::move(value);
    return true;
  }

  const NumberScan& m_scan;
  size_t m_next = 0;
  std::vector<Frame> m_stack;
  RawJson m_root;
};

}  // namespace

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
  if (!IsJsonNumber(text)) throw ArgumentException("not a JSON number: " + text);
  return RawJson(Kind::Number, std::move(text));
}

RawJson RawJson::String(std::string value) { return RawJson(Kind::String, std::move(value)); }

RawJson RawJson::Array(Items items) {
  RawJson j(Kind::Array);
  j.m_items = std::move(items);
  return j;
}

RawJson RawJson::Object(Members members) {
  RawJson j(Kind::Object);
  j.m_members = std::move(members);
  return j;
}

RawJson RawJson::Parse(std::string_view text) {
  NumberScan scan = ScanNumbers(text);
  Builder builder(scan);
  if (!json::sax_parse(scan.text, &builder, json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false)) {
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
  if (RawJson* existing = Find(key)) {
    *existing = std::move(value);
    return;
  }
  m_members.emplace_back(std::string(key), std::move(value));
}

}  // namespace orv::launcher::core::settings
