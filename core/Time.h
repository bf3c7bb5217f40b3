#pragma once
// Time values in the forms the launcher stores and shows: UTC ticks (100 ns since 0001-01-01, the
// stamp form of the install state) and the local calendar time of the log, without any locale.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace orv::launcher::core::Time {

inline constexpr std::int64_t TicksPerSecond = 10'000'000;
inline constexpr std::int64_t UnixEpochTicks = 621'355'968'000'000'000;

std::int64_t ToUtcTicks(std::chrono::system_clock::time_point t);
std::int64_t ToUtcTicks(std::filesystem::file_time_type t);
std::int64_t UtcTicksNow();
std::int64_t UnixSecondsNow();

struct CivilTime {
  int year, month, day, hour, minute, second, millisecond;
};
CivilTime ToLocal(std::chrono::system_clock::time_point t);
// The same for an instant in whole seconds, which reaches years beyond the system clock's (its
// nanoseconds end in 1678 and 2261).
CivilTime ToLocal(std::chrono::sys_seconds t);

// "HH:mm:ss.fff" and "yyyyMMdd" of a civil time.
std::string FormatTimeOfDay(const CivilTime& t);
std::string FormatCompactDate(const CivilTime& t);

}  // namespace orv::launcher::core::Time
