#pragma once
// A point in time together with the offset from UTC it was stated in, as the channel's documents carry
// their dates. The value keeps the clock reading at that offset, so a date read from a document is
// written back with the same clock time and offset.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::launcher::core::protocol {

struct DateTimeOffset {
  // 100-nanosecond ticks since 0001-01-01T00:00:00 of the clock at `OffsetMinutes` from UTC.
  std::int64_t ClockTicks = 0;
  // Offset from UTC in minutes, at most 14 hours either way.
  int OffsetMinutes = 0;

  std::int64_t UtcTicks() const;
  bool operator==(const DateTimeOffset&) const = default;

  // The moment `utcTicks` (ticks since 0001-01-01 UTC) as seen at `offsetMinutes`; throws
  // ArgumentException when the offset or the resulting clock time is out of range.
  static DateTimeOffset FromUtcTicks(std::int64_t utcTicks, int offsetMinutes = 0);

  // ISO 8601 extended form: "2024-05-01T12:30:00+02:00", with ".fffffff" (trailing zeros dropped) only
  // when the second has a fraction; an offset of zero is "+00:00", never "Z". Throws ArgumentException
  // for a clock time or offset out of range.
  std::string ToIso8601() const;
  // Reads a date ("2024-05-01", midnight at offset zero), or a date, "T", a time "HH:mm" or
  // "HH:mm:ss" with up to seven fraction digits, and "Z" or an offset "+HH:mm"/"-HH:mm". None for any
  // other text or for a value outside years 1 to 9999.
  static std::optional<DateTimeOffset> ParseIso8601(std::string_view text);
};

}  // namespace orv::launcher::core::protocol
