/*
 * Converts between tick counts, calendar dates and ISO 8601 text. Both directions pass through a
 * day number counted from 1970-01-01: ToIso8601 splits the ticks into a day and a time of day and
 * gives the day to CivilFromDays, while ParseIso8601 checks the fields first and then gives them
 * to DaysFromCivil. What is stored and printed is the clock reading; the offset enters the
 * arithmetic just where a UTC time is needed.
 */
#include "core/protocol/DateTimeOffset.h"

#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/Time.h"

namespace orv::launcher::core::protocol {

namespace {

constexpr std::int64_t TicksPerMinute = 60 * Time::TicksPerSecond;
constexpr std::int64_t TicksPerDay = 24 * 60 * TicksPerMinute;
// 9999-12-31T23:59:59.9999999, the last representable moment.
constexpr std::int64_t MaxTicks = 3'155'378'975'999'999'999;
constexpr int MaxOffsetMinutes = 14 * 60;
// Days from 0001-01-01 to 1970-01-01.
constexpr std::int64_t DaysToUnixEpoch = Time::UnixEpochTicks / TicksPerDay;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March here, which puts a leap day at the very end of its year; January
  // and February therefore belong to the year before.
  y -= m <= 2;
  // Integer division truncates toward zero, so a negative year is lowered by 399 first to round
  // down to the start of its 400-year era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: (153 * n + 2) / 5 is the length of the n months before this one. For 1
  // May, n is 2, and 308 / 5 gives 61, March's 31 days plus April's 30.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and the last term moves day zero from 0000-03-01 to 1970-01-01.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

Civil CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. On an era's last day, 146096, this is 146096 -
  // 100 + 4 - 1 = 145999, hence year 399; without the last term it would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverse of the month formula in DaysFromCivil: day 61 gives 307 / 153 = 2, which is May, and
  // then day 61 - 61 + 1 = 1.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must already be known to be 1 to 12, since it indexes the table.
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}


// Reads exactly `width` digits at `pos`, advancing it.
bool TakeDigits(std::string_view text, size_t& pos, int width, int& value) {
  // `pos` stays within the text, so the subtraction cannot wrap. A failure leaves `pos` where it
  // was.
  if (text.size() - pos < static_cast<size_t>(width)) return false;
  value = 0;
  for (int i = 0; i < width; ++i) {
    const char c = text[pos + static_cast<size_t>(i)];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += static_cast<size_t>(width);
  return true;
}

// Moves on only after a match, so a caller can try another character at the same place.
bool Take(std::string_view text, size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

std::int64_t DateTimeOffset::UtcTicks() const { return ClockTicks - OffsetMinutes * TicksPerMinute; }

DateTimeOffset DateTimeOffset::FromUtcTicks(std::int64_t utcTicks, int offsetMinutes) {
  if (offsetMinutes < -MaxOffsetMinutes || offsetMinutes > MaxOffsetMinutes)
    throw ArgumentException("offset from UTC beyond 14 hours");
  // Checking the UTC time first keeps the addition below from overflowing. The clock needs its own
  // check: UTC tick 0 at offset -60 would fall before year 1.
  if (utcTicks < 0 || utcTicks > MaxTicks) throw ArgumentException("time outside years 1 to 9999");
  const std::int64_t clock = utcTicks + offsetMinutes * TicksPerMinute;
  if (clock < 0 || clock > MaxTicks) throw ArgumentException("time outside years 1 to 9999");
  return {clock, offsetMinutes};
}

std::string DateTimeOffset::ToIso8601() const {
  // The members are public and can be set to anything, so the range is checked again here;
  // non-negative ticks also make the divisions below round down.
  if (ClockTicks < 0 || ClockTicks > MaxTicks || OffsetMinutes < -MaxOffsetMinutes || OffsetMinutes > MaxOffsetMinutes)
    throw ArgumentException("date and time out of range");
  const std::int64_t ticks = ClockTicks;
  const Civil date = CivilFromDays(ticks / TicksPerDay - DaysToUnixEpoch);
  const std::int64_t ofDay = ticks % TicksPerDay;
  const std::int64_t seconds = ofDay / Time::TicksPerSecond;
  std::int64_t fraction = ofDay % Time::TicksPerSecond;

  std::string out;
  out.reserve(33);
  Invariant::AppendDigits(out, date.year, 4);
  out += '-';
  Invariant::AppendDigits(out, date.month, 2);
  out += '-';
  Invariant::AppendDigits(out, date.day, 2);
  out += 'T';
  Invariant::AppendDigits(out, seconds / 3600, 2);
  out += ':';
  Invariant::AppendDigits(out, seconds / 60 % 60, 2);
  out += ':';
  Invariant::AppendDigits(out, seconds % 60, 2);
  if (fraction != 0) {
    // Terminates because the fraction is not zero. 2,500,000 ticks lose five zeros and become 25
    // with width 2, printed as ".25".
    int width = 7;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --width;
    }
    out += '.';
    Invariant::AppendDigits(out, fraction, width);
  }
  const int offset = OffsetMinutes < 0 ? -OffsetMinutes : OffsetMinutes;
  // The sign comes from the whole offset, as the hour part of -30 minutes is 0 and could not carry
  // it: "-00:30".
  out += OffsetMinutes < 0 ? '-' : '+';
  Invariant::AppendDigits(out, offset / 60, 2);
  out += ':';
  Invariant::AppendDigits(out, offset % 60, 2);
  return out;
}

std::optional<DateTimeOffset> DateTimeOffset::ParseIso8601(std::string_view text) {
  size_t pos = 0;
  int year = 0, month = 0, day = 0;
  if (!TakeDigits(text, pos, 4, year) || !Take(text, pos, '-') || !TakeDigits(text, pos, 2, month) ||
      !Take(text, pos, '-') || !TakeDigits(text, pos, 2, day))
    return std::nullopt;
  // The month is tested before DaysInMonth is called, which relies on it.
  if (year < 1 || month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > DaysInMonth(year, month))
    return std::nullopt;
  std::int64_t clock = (DaysFromCivil(year, month, day) + DaysToUnixEpoch) * TicksPerDay;
  int offset = 0;

  if (pos < text.size()) {
    int hour = 0, minute = 0, second = 0;
    if (!Take(text, pos, 'T') || !TakeDigits(text, pos, 2, hour) || !Take(text, pos, ':') ||
        !TakeDigits(text, pos, 2, minute))
      return std::nullopt;
    std::int64_t fraction = 0;
    if (Take(text, pos, ':')) {
      if (!TakeDigits(text, pos, 2, second)) return std::nullopt;
      if (Take(text, pos, '.')) {
        int width = 0;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++width) {
          // An eighth fraction digit is refused, not rounded, as a tick is the finest unit.
          if (width == 7) return std::nullopt;
          fraction = fraction * 10 + (text[pos] - '0');
        }
        if (width == 0) return std::nullopt;
        // Scales a short fraction to ticks: ".5" becomes 5,000,000.
        for (; width < 7; ++width) fraction *= 10;
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

    if (Take(text, pos, 'Z')) {
      offset = 0;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      const bool negative = text[pos++] == '-';
      int oh = 0, om = 0;
      if (!TakeDigits(text, pos, 2, oh) || !Take(text, pos, ':') || !TakeDigits(text, pos, 2, om) || om > 59)
        return std::nullopt;
      offset = oh * 60 + om;
      if (offset > MaxOffsetMinutes) return std::nullopt;
      if (negative) offset = -offset;
    } else {
      return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    clock += ((hour * 60 + minute) * 60 + second) * Time::TicksPerSecond + fraction;
  }

  const std::int64_t utc = clock - offset * TicksPerMinute;
  // The UTC time can leave the range when the clock does not: "0001-01-01T00:00:00+02:00" is
  // refused.
  if (utc < 0 || utc > MaxTicks) return std::nullopt;
  return DateTimeOffset{clock, offset};
}

}  // namespace orv::launcher::core::protocol
