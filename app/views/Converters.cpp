/*
 * Turns binding parameters and view-model values into what the views show. The two parsers first
 * copy the text into a plain ASCII string, rejecting what the format does not allow, and then let
 * std::from_chars do the numeric work, so the result does not depend on the locale. ProgressWidth
 * and EqualsParameter build on them and pass a failed parse on as nullopt, while a missing
 * parameter takes a default instead. Nothing here keeps state between calls.
 */
#include "app/views/Converters.h"

#include "app/views/OrbGlyphPaths.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace orv::launcher::views::Converters {
namespace {

// White space allowed around a number: tab, line feed, vertical tab, form feed, carriage return, space.
bool IsNumberSpace(QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

QString TrimNumberSpace(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && IsNumberSpace(text[begin])) ++begin;
  while (end > begin && IsNumberSpace(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

// ASCII digits only, unlike QChar::isDigit, so the casts to char in the parsers lose nothing.
bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// Commas are skipped wherever they follow a digit of the integer part, without checking group
// sizes: "1,234.5" is read as 1234.5, and "1,,2" as 12. A leading '+' is dropped because
// from_chars does not accept one.
std::optional<double> ParseInvariantDouble(const QString& text) {
  const QString s = TrimNumberSpace(text);
  std::string plain;
  // The power of ten of the first significant digit, so that a value beyond a double's range can be
  // told huge from tiny however long its digits run.
  std::optional<long long> lead;
  long long integerDigits = 0;
  qsizetype i = 0;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
    if (s[i] == u'-') plain += '-';
    ++i;
  }
  bool digits = false;
  for (; i < s.size() && (IsDigit(s[i]) || (s[i] == u',' && digits)); ++i) {
    if (s[i] == u',') continue;
    plain += static_cast<char>(s[i].unicode());
    digits = true;
    if (lead) ++integerDigits;
    else if (s[i] != u'0') lead = 0;
  }
  // The first significant digit's power is the count of digits after it: 3 for "1,234". For
  // "0.00123" it stays unset here and becomes -3 in the fraction loop.
  if (lead) lead = integerDigits;
  if (i < s.size() && s[i] == u'.') {
    plain += '.';
    long long place = 0;
    for (++i; i < s.size() && IsDigit(s[i]); ++i) {
      plain += static_cast<char>(s[i].unicode());
      digits = true;
      --place;
      if (!lead && s[i] != u'0') lead = place;
    }
  }
  // ".5" and "5." both pass; a lone "." or sign does not.
  if (!digits) return std::nullopt;
  long long exponent = 0;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    plain += 'e';
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
      negative = s[i] == u'-';
      plain += static_cast<char>(s[i++].unicode());
    }
    bool any = false;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      plain += static_cast<char>(s[i].unicode());
      // Far past any double's range already; the sign alone decides then.
      if (exponent < 1'000'000'000'000) exponent = exponent * 10 + (s[i].unicode() - u'0');
      any = true;
    }
    if (!any) return std::nullopt;
    if (negative) exponent = -exponent;
  }
  // Anything left over, such as the unit in "12px", rejects the whole text.
  if (i != s.size()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (end != plain.data() + plain.size()) return std::nullopt;
  // Out of range: a huge magnitude is infinity and a tiny one zero, as a correctly rounding parse gives.
  if (error == std::errc::result_out_of_range && lead) {
    // "1e400" has lead 0 and exponent 400, so it becomes infinity; "-1e-400" becomes negative
    // zero.
    const bool negative = plain.front() == '-';
    const double limit = *lead + exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -limit : limit;
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

std::optional<int> ParseInvariantInt32(const QString& text) {
  const QString s = TrimNumberSpace(text);
  std::string plain;
  qsizetype i = 0;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
    if (s[i] == u'-') plain += '-';
    ++i;
  }
  // An empty text or a sign alone is no number.
  if (i == s.size()) return std::nullopt;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return std::nullopt;
    plain += static_cast<char>(s[i].unicode());
  }
  int value = 0;
  // The sign is part of the parsed text, so -2147483648 fits while 2147483648 is out of range and
  // gives no value.
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (error != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
  return value;
}

std::optional<double> ProgressWidth(double fraction, const std::optional<QString>& parameter) {
  const auto full = parameter ? ParseInvariantDouble(*parameter) : std::optional<double>(0.0);
  if (!full) return std::nullopt;
  // NaN needs its own test: it fails both comparisons and would otherwise pass through. A fraction
  // of 1.5 with the parameter "200" gives 200.
  const double clamped = std::isnan(fraction) ? 0.0 : fraction < 0.0 ? 0.0 : fraction > 1.0 ? 1.0 : fraction;
  return clamped * *full;
}

QString GlyphGeometry(int glyph) {
  const bool known = glyph >= 0 && glyph < static_cast<int>(kOrbGlyphPaths.size());
  const std::string_view path = kOrbGlyphPaths[known ? glyph : kOrbGlyphBusy];
  // The size is passed because a string_view need not end in a null character.
  return QString::fromLatin1(path.data(), static_cast<qsizetype>(path.size()));
}

std::optional<bool> EqualsParameter(int value, const std::optional<QString>& parameter) {
  const auto expected = parameter ? ParseInvariantInt32(*parameter) : std::optional<int>(-1);
  if (!expected) return std::nullopt;
  return value == *expected;
}

QColor OnlineBrush(bool online) {
  return QColor::fromString(online ? QStringLiteral("#7CFF6B") : QStringLiteral("#FF4A3A"));
}

bool HasText(const std::optional<QString>& text) {
  if (!text) return false;
  // isSpace also covers Unicode spaces such as the no-break space, which the number parsers do not
  // trim.
  for (const QChar c : *text)
    if (!c.isSpace()) return true;
  return false;
}

}  // namespace orv::launcher::views::Converters
