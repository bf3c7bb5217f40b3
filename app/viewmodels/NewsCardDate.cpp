/*
 * Reduces a free-form date text to "d MMM yyyy". Format hands the text to Parse, which trims it
 * and tries four layouts in turn, each with a new DateCursor at the start of the text. A layout
 * that recognises its opening keeps the text, so a later error there ends the parse instead of
 * trying the next layout. Parse leaves open whether the day exists; Format checks that and, when a
 * zone was stated, moves the day to the local calendar.
 */
#include "app/viewmodels/NewsCardDate.h"

#include <array>
#include <cctype>
#include <chrono>

#include "core/Invariant.h"
#include "core/Time.h"

namespace orv::launcher::viewmodels::NewsCardDate {

namespace {

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                                                     "July",    "August",   "September", "October", "November", "December"};
// The weekday is read and dropped: it is not compared with the date.
constexpr std::array<const char*, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// A left-to-right reader of one date text.
class DateCursor {
 public:
  explicit DateCursor(std::string_view text) : m_text(text) {}

  bool AtEnd() const { return m_pos == m_text.size(); }
  bool Take(char c) {
    if (m_pos < m_text.size() && m_text[m_pos] == c) {
      ++m_pos;
      return true;
    }
    return false;
  }
  bool TakeSpaces() {
    const std::size_t start = m_pos;
    while (m_pos < m_text.size() && m_text[m_pos] == ' ') ++m_pos;
    return m_pos > start;
  }
  // Between `min` and `max` digits.
  std::optional<int> Digits(std::size_t min, std::size_t max) {
    std::size_t n = 0;
    int value = 0;
    // Stops at `max` even when more digits follow; the caller's next step meets the rest. In "16
    // Nov 20267" the year reads as 2026 and ParseOptionalTime refuses the "7".
    while (n < max && m_pos + n < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos + n]))) {
      value = value * 10 + (m_text[m_pos + n] - '0');
      ++n;
    }
    if (n < min) return std::nullopt;
    m_pos += n;
    return value;
  }
  // A month by its full English name or its three-letter abbreviation, ignoring case: 1 to 12.
  std::optional<int> Month() {
    for (int i = 0; i < 12; ++i) {
      if (TakeWord(kMonthNames[i]) || TakeWord(kMonths[i])) return i + 1;
    }
    return std::nullopt;
  }
  bool DayName() {
    for (const char* day : kDays) {
      if (TakeWord(day)) return true;
    }
    return false;
  }
  bool TakeWord(std::string_view word) {
    // m_pos never passes the end, so this unsigned subtraction cannot wrap.
    if (m_text.size() - m_pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(m_text[m_pos + i])) != std::tolower(static_cast<unsigned char>(word[i])))
        return false;
    }
    const std::size_t end = m_pos + word.size();
    // A name must end where the word ends: "Nov" does not match the start of "November", and
    // "Sept" matches neither "September" nor "Sep".
    if (end < m_text.size() && std::isalpha(static_cast<unsigned char>(m_text[end]))) return false;
    m_pos = end;
    return true;
  }

 private:
  std::string_view m_text;
  std::size_t m_pos = 0;
};


// "HH:mm[:ss[.fffffff]]" and an optional zone ("Z", "GMT", "UTC", "+hh:mm", "-hhmm").
bool ParseTime(DateCursor& c, Parsed& d) {
  auto hour = c.Digits(1, 2);
  if (!hour || !c.Take(':')) return false;
  auto minute = c.Digits(2, 2);
  if (!minute) return false;
  d.Hour = *hour;
  d.Minute = *minute;
  if (c.Take(':')) {
    auto second = c.Digits(2, 2);
    if (!second) return false;
    d.Second = *second;
    // The fraction is read past and not kept.
    if (c.Take('.') && !c.Digits(1, 7)) return false;
  }
  c.TakeSpaces();
  // Without a zone OffsetMinutes stays empty, which is how Format tells a time without a zone from
  // one in UTC.
  if (c.Take('Z') || c.TakeWord("GMT") || c.TakeWord("UTC")) {
    d.OffsetMinutes = 0;
  } else if (bool plus = c.Take('+'); plus || c.Take('-')) {
    auto hh = c.Digits(2, 2);
    if (!hh) return false;
    c.Take(':');
    auto mm = c.Digits(2, 2);
    // Offsets up to 14:59 pass with either sign. "-05:30" gives -(5 * 60 + 30) = -330.
    if (!mm || *hh > 14 || *mm > 59) return false;
    d.OffsetMinutes = (plus ? 1 : -1) * (*hh * 60 + *mm);
  }
  // Digits only bounds the length, so the ranges are checked here; "24:00" and a leap second
  // (":60") are refused.
  return d.Hour < 24 && d.Minute < 60 && d.Second < 60;
}

// An optional time after the date: "T" or spaces, then the time.
bool ParseOptionalTime(DateCursor& c, Parsed& d, bool allowT) {
  if (c.AtEnd()) return true;
  if (allowT && c.Take('T')) return ParseTime(c, d) && c.AtEnd();
  // Parse has trimmed the text, so spaces here must lead to a time.
  if (!c.TakeSpaces()) return false;
  return ParseTime(c, d) && c.AtEnd();
}

}  // namespace

std::optional<Parsed> Parse(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  Parsed d;
  // yyyy-MM-dd and yyyy/MM/dd, with an optional time.
  {
    DateCursor c(text);
    auto year = c.Digits(4, 4);
    if (year) {
      // The separator found first must also come second: "2026-11/16" is refused.
      const char sep = c.Take('-') ? '-' : (c.Take('/') ? '/' : '\0');
      auto month = sep ? c.Digits(1, 2) : std::nullopt;
      auto day = month && c.Take(sep) ? c.Digits(1, 2) : std::nullopt;
      if (day) {
        d.Year = *year, d.Month = *month, d.Day = *day;
        if (ParseOptionalTime(c, d, sep == '-')) return d;
      }
      return std::nullopt;
    }
  }
  // M/d/yyyy, with an optional time.
  {
    DateCursor c(text);
    // Month first: "16/11/2026" comes out as month 16, which Format finds invalid and shows
    // unchanged.
    auto month = c.Digits(1, 2);
    if (month && c.Take('/')) {
      auto day = c.Digits(1, 2);
      auto year = day && c.Take('/') ? c.Digits(4, 4) : std::nullopt;
      if (year) {
        d.Year = *year, d.Month = *month, d.Day = *day;
        if (ParseOptionalTime(c, d, false)) return d;
      }
      return std::nullopt;
    }
  }
  // [ddd, ]d MMM yyyy [time], as in "16 Nov 2026" and "Mon, 16 Nov 2026 10:00:00 GMT".
  {
    DateCursor c(text);
    // A weekday needs its comma and a space after it; without a weekday the cursor has not moved.
    if (c.DayName() && !(c.Take(',') && c.TakeSpaces())) return std::nullopt;
    auto day = c.Digits(1, 2);
    if (day) {
      auto month = c.TakeSpaces() ? c.Month() : std::nullopt;
      auto year = month && c.TakeSpaces() ? c.Digits(4, 4) : std::nullopt;
      if (year) {
        d.Year = *year, d.Month = *month, d.Day = *day;
        if (ParseOptionalTime(c, d, false)) return d;
      }
      return std::nullopt;
    }
  }
  // MMM d, yyyy [time], as in "November 16, 2026".
  {
    DateCursor c(text);
    auto month = c.Month();
    auto day = month && c.TakeSpaces() ? c.Digits(1, 2) : std::nullopt;
    if (day) {
      c.Take(',');
      auto year = c.TakeSpaces() ? c.Digits(4, 4) : std::nullopt;
      if (year) {
        d.Year = *year, d.Month = *month, d.Day = *day;
        if (ParseOptionalTime(c, d, false)) return d;
      }
    }
  }
  return std::nullopt;
}

std::string Format(std::string_view text) {
  using namespace std::chrono;
  const std::optional<Parsed> parsed = Parse(text);
  // Four digits can also spell the year 0.
  if (!parsed || parsed->Year < 1) return std::string(text);
  const year_month_day date{year(parsed->Year), month(static_cast<unsigned>(parsed->Month)),
                            day(static_cast<unsigned>(parsed->Day))};
  if (!date.ok()) return std::string(text);
  int y = parsed->Year, m = parsed->Month, dd = parsed->Day;
  // Tests that a zone was stated, not that its offset is nonzero. "2026-11-16T23:30:00Z" becomes
  // "17 Nov 2026" where local time is one hour ahead of UTC; without the "Z" the day stays 16.
  if (parsed->OffsetMinutes) {
    // A stated zone: the instant it names, as the local calendar shows it. In seconds, which reach
    // every year a text can hold (the system clock's nanoseconds end in 1678 and 2261).
    const sys_seconds instant = sys_days(date) + hours(parsed->Hour) + minutes(parsed->Minute) +
                                seconds(parsed->Second) - minutes(*parsed->OffsetMinutes);
    const core::Time::CivilTime local = core::Time::ToLocal(instant);
    y = local.year, m = local.month, dd = local.day;
    // The shift can carry the first day of year 1 or the last day of 9999 over the limit.
    if (y < 1 || y > 9999) return std::string(text);
  }
  std::string out = core::Invariant::Format(dd) + " " + kMonths[static_cast<std::size_t>(m - 1)] + " ";
  core::Invariant::AppendDigits(out, y, 4);
  return out;
}

}  // namespace orv::launcher::viewmodels::NewsCardDate
