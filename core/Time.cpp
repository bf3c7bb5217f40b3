/*
 * Turns clock instants into UTC ticks or local calendar fields, and those fields into fixed-order
 * digits; both ToLocal overloads end in Local, the one place where the time zone applies.
 */
#include "core/Time.h"

#include <ctime>

#include "core/Invariant.h"

namespace orv::launcher::core::Time {

using namespace std::chrono;

namespace {
using Ticks = duration<std::int64_t, std::ratio<1, TicksPerSecond>>;

CivilTime Local(std::time_t s, int millisecond) {
  std::tm tm{};
  // localtime_r fills the caller's own tm, so threads converting at once share no buffer.
  localtime_r(&s, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millisecond};
}

std::time_t Seconds(system_clock::time_point t) {
  // Rounds down, not toward zero: half a second before 1970 is second -1, not 0.
  return static_cast<std::time_t>(floor<seconds>(t.time_since_epoch()).count());
}

}  // namespace

std::int64_t ToUtcTicks(system_clock::time_point t) {
  // Counts 100 ns steps from 1970, then shifts the origin: one second after 1970 gives
  // 621355968010000000.
  return duration_cast<Ticks>(t.time_since_epoch()).count() + UnixEpochTicks;
}

std::int64_t ToUtcTicks(std::filesystem::file_time_type t) { return ToUtcTicks(file_clock::to_sys(t)); }

std::int64_t UtcTicksNow() { return ToUtcTicks(system_clock::now()); }

std::int64_t UnixSecondsNow() { return duration_cast<seconds>(system_clock::now().time_since_epoch()).count(); }

CivilTime ToLocal(system_clock::time_point t) {
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000;
  // The remainder keeps its sign, so 250 ms before 1970 arrives as -250 and becomes 750.
  if (ms < 0) ms += 1000;
  return Local(Seconds(t), static_cast<int>(ms));
}

CivilTime ToLocal(sys_seconds t) { return Local(static_cast<std::time_t>(t.time_since_epoch().count()), 0); }

std::string FormatTimeOfDay(const CivilTime& t) {
  std::string out;
  out.reserve(12);
  Invariant::AppendDigits(out, t.hour, 2);
  out += ':';
  Invariant::AppendDigits(out, t.minute, 2);
  out += ':';
  Invariant::AppendDigits(out, t.second, 2);
  out += '.';
  Invariant::AppendDigits(out, t.millisecond, 3);
  return out;
}

std::string FormatCompactDate(const CivilTime& t) {
  std::string out;
  Invariant::AppendDigits(out, t.year, 4);
  Invariant::AppendDigits(out, t.month, 2);
  Invariant::AppendDigits(out, t.day, 2);
  return out;
}

}  // namespace orv::launcher::core::Time
