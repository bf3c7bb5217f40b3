/*
 * Finds the numbers of a JSON text without parsing its structure, so that each can be checked and
 * classified from its own characters. The constructor makes one pass to replace numbers the parser
 * would refuse, recording their offsets. Next then makes a second pass over the original text, one
 * number per parser event, and matches those offsets in order. Both passes use NextRun, so they
 * agree on where each number starts and ends.
 */
#include "core/JsonNumberScan.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

#include "core/Errors.h"
#include "core/Invariant.h"

namespace orv::launcher::core {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that can continue a number: a run of them is one number in a well-formed document.
bool IsNumberChar(char c) { return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// A JSON number whose value lies beyond the double range. Only an exponent or more than 308 digits
// can take it there, so most numbers are decided without converting them.
bool BeyondDouble(std::string_view number) {
  // At most 308 characters without an exponent stay below 1e308, which a double can hold.
  if (number.size() <= 308 && number.find_first_of("eE") == std::string_view::npos) return false;
  double value = 0;
  auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars reports overflow and underflow with the same error, so the exponent decides: 1e400
  // gives 400 and is beyond, 1e-400 gives -400 and is not.
  if (result.ec != std::errc::result_out_of_range) return false;
  auto exponent = JsonNumberScan::DecimalExponent(number);
  return exponent && *exponent >= 0;  // below the range it is an underflow, which the parser takes
}

std::string Excerpt(std::string_view text) {
  constexpr std::size_t kShown = 40;
  return text.size() <= kShown ? std::string(text) : std::string(text.substr(0, kShown)) + "...";
}

}  // namespace

JsonNumberScan::JsonNumberScan(std::string_view json) : m_json(json) {
  if (const void* nul = std::memchr(json.data(), 0, json.size())) {
    const auto at = static_cast<std::size_t>(static_cast<const char*>(nul) - json.data());
    // The message counts bytes from one, the offset from zero.
    throw JsonException("parse error at byte " + Invariant::Format(static_cast<std::uint64_t>(at + 1)) +
                        ": a NUL byte is not JSON text");
  }
  std::size_t pos = 0, start = 0, length = 0;
  while (NextRun(pos, start, length)) {
    std::string_view run = json.substr(start, length);
    // A malformed run stays as it is; Next refuses it when its event arrives.
    if (!IsJsonNumber(run) || !BeyondDouble(run)) continue;
    // The text is copied at the first replacement only, so ordinary documents are handed over
    // without a copy.
    if (m_standIns.empty()) m_parserText = std::string(json);
    // Padding with spaces keeps the length, so 1e400 becomes a zero and four spaces and later
    // offsets still fit both texts.
    m_parserText.replace(start, length, "0" + std::string(length - 1, ' '));
    m_standIns.push_back(start);
  }
}

bool JsonNumberScan::NextRun(std::size_t& pos, std::size_t& start, std::size_t& length) const {
  const std::string_view s = m_json;
  while (pos < s.size()) {
    const char c = s[pos];
    // Digits inside strings and member names are no numbers and raise no event, so the whole
    // string is passed over.
    if (c == '"') {
      for (++pos; pos < s.size() && s[pos] != '"'; ++pos) {
        // Skips the escaped character too, or an escaped quote would seem to end the string. In an
        // unterminated string pos may pass the end, which the loop conditions allow for.
        if (s[pos] == '\\') ++pos;
      }
      ++pos;
    } else if (c == '-' || IsDigit(c)) {
      start = pos;
      while (pos < s.size() && IsNumberChar(s[pos])) ++pos;
      length = pos - start;
      return true;
    } else {
      ++pos;
    }
  }
  return false;
}

JsonNumberScan::Number JsonNumberScan::Next() {
  std::size_t start = 0, length = 0;
  if (!NextRun(m_pos, start, length)) throw JsonException("JSON text out of step with its numbers");
  std::string_view run = m_json.substr(start, length);
  if (!IsJsonNumber(run)) {
    throw JsonException("parse error at byte " + Invariant::Format(static_cast<std::uint64_t>(start + 1)) +
                        ": malformed number '" + Excerpt(run) + "'");
  }
  // Offsets were recorded in ascending order, so comparing with the next one is enough.
  bool standIn = m_nextStandIn < m_standIns.size() && m_standIns[m_nextStandIn] == start;
  if (standIn) ++m_nextStandIn;
  return Number{run, standIn};
}

bool JsonNumberScan::Done() const {
  // Searches from a copy of the position, so asking consumes nothing.
  std::size_t pos = m_pos, start = 0, length = 0;
  return !NextRun(pos, start, length);
}

bool JsonNumberScan::IsJsonNumber(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i > start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    // After a leading zero no digit may follow: 01 stops at index 1 and fails the length check at
    // the end.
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

std::optional<std::int64_t> JsonNumberScan::DecimalExponent(std::string_view s) {
  // Counts and exponents are capped here, so even a huge written exponent can't overflow the
  // arithmetic.
  constexpr std::int64_t kLimit = 1'000'000'000;
  std::size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  std::optional<std::int64_t> lead;  // the exponent of the first non-zero digit, before the 'e' part
  std::int64_t intDigits = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    if (!lead && s[i] != '0') lead = intDigits;  // position from the left, fixed below
    if (intDigits < kLimit) ++intDigits;
  }
  // Turns a position from the left into a power of ten: in 1234 the first digit has position 0 of
  // 4, giving 3.
  if (lead) lead = intDigits - 1 - *lead;
  if (i < s.size() && s[i] == '.') {
    ++i;
    for (std::int64_t pos = 1; i < s.size() && IsDigit(s[i]); ++i, pos = std::min(pos + 1, kLimit)) {
      // For 0.0012e5 the first non-zero digit is third after the point, giving -3; adding the
      // exponent 5 gives 2, which fits the value 120.
      if (!lead && s[i] != '0') lead = -pos;
    }
  }
  // A zero has no leading digit, whatever exponent is written after it.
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

}  // namespace orv::launcher::core
