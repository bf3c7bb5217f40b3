/*
 * Tables of cases fix how ISO 8601 text maps to a UTC tick count plus an offset in minutes, and
 * how such a value is written back. Parsing accepts several forms, while writing produces a single
 * one, with a numeric offset even for UTC. The limits tested at both ends are the years 1 to 9999
 * and offsets of up to 14 hours either way.
 */
#include "core/protocol/DateTimeOffset.h"

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/Time.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::protocol;

namespace {
constexpr std::int64_t Minute = 60 * Time::TicksPerSecond;
// 2024-05-01T10:30:00Z as Unix seconds.
constexpr std::int64_t May1Utc = Time::UnixEpochTicks + 1'714'559'400 * Time::TicksPerSecond;
}  // namespace

// Most rows name the same instant, so tick count and offset are compared separately: 05:00 at
// -05:30 is 10:30 UTC, just as 12:30 at +02:00 is. A date alone means midnight UTC, 630 minutes
// before that instant.
TEST(DateTimeOffset, ParsesTheIsoFormsIntoClockTimeAndOffset) {
  struct Case {
    const char* text;
    std::int64_t utcTicks;
    int offset;
  } cases[] = {
      {"2024-05-01T12:30:00+02:00", May1Utc, 120},
      {"2024-05-01T10:30:00Z", May1Utc, 0},
      {"2024-05-01T05:00:00-05:30", May1Utc, -330},
      {"2024-05-01T10:30Z", May1Utc, 0},
      {"2024-05-01T10:30:00.1234567Z", May1Utc + 1'234'567, 0},
      {"2024-05-01T10:30:00.5Z", May1Utc + 5'000'000, 0},
      {"2024-05-02T00:30:00+14:00", May1Utc, 840},
      {"2024-04-30T20:30:00-14:00", May1Utc, -840},
      {"2024-05-01", May1Utc - (10 * 60 + 30) * Minute, 0},
      {"0001-01-01T00:00:00+00:00", 0, 0},
      {"0001-01-01T01:00:00+01:00", 0, 60},
      {"9999-12-31T23:59:59.9999999Z", 3'155'378'975'999'999'999, 0},
      {"1970-01-01T00:00:00Z", Time::UnixEpochTicks, 0},
  };
  for (const auto& c : cases) {
    auto v = DateTimeOffset::ParseIso8601(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->UtcTicks(), c.utcTicks) << c.text;
    EXPECT_EQ(v->OffsetMinutes, c.offset) << c.text;
  }
}

// A time needs an offset, and a fraction has one to seven digits. Some well-formed texts fail on
// range: midnight of 0001-01-01 at +01:00 would fall an hour before tick 0.
TEST(DateTimeOffset, RejectsOtherForms) {
  for (const char* text :
       {"", "2024-05-01T12:30:00", "2024-05-01 12:30:00Z", "2024-5-01", "24-05-01", "2024-05-01T12:30:00.12345678Z",
        "2024-05-01T12:30:00.Z", "2024-05-01T12:30:00+0200", "2024-05-01T12:30:00+02", "2024-05-01T12:30:00+14:01",
        "2024-05-01T12:30:00+15:00", "2024-05-01T12:30:00+02:60", "0000-01-01", "2023-02-29", "1900-02-29",
        "2024-04-31", "2024-13-01", "2024-00-01", "2024-05-00", "2024-05-01T24:00:00Z", "2024-05-01T12:60:00Z",
        "2024-05-01T12:30:60Z", "2024-05-01t12:30:00z", " 2024-05-01", "2024-05-01T12:30:00Z ", "2024-05-01T",
        "2024-05-01T12Z", "2024-05-01Z", "2024-05-01+01:00", "0001-01-01T00:00:00+01:00",
        "9999-12-31T23:00:00-01:00", "2024-05-01T12:30:00\xEF\xBC\x9A", "+2024-05-01", "2024-05-01T1a:30:00Z"}) {
    EXPECT_FALSE(DateTimeOffset::ParseIso8601(text)) << text;
  }
  // Century years are leap years only when divisible by 400, so 2000 passes where 1900 failed.
  EXPECT_TRUE(DateTimeOffset::ParseIso8601("2024-02-29"));
  EXPECT_TRUE(DateTimeOffset::ParseIso8601("2000-02-29"));
}

TEST(DateTimeOffset, WritesSignedOffsetAndOnlyANonZeroFraction) {
  struct Case {
    std::int64_t utcTicks;
    int offset;
    const char* text;
  } cases[] = {
      {0, 0, "0001-01-01T00:00:00+00:00"},
      {May1Utc, 120, "2024-05-01T12:30:00+02:00"},
      {May1Utc, -330, "2024-05-01T05:00:00-05:30"},
      {May1Utc + 1, 0, "2024-05-01T10:30:00.0000001+00:00"},
      {May1Utc + 1'200'000, 0, "2024-05-01T10:30:00.12+00:00"},
      {3'155'378'975'999'999'999, 0, "9999-12-31T23:59:59.9999999+00:00"},
  };
  // Trailing zeros of the fraction are dropped: 1,200,000 ticks are 0.12 seconds and are written
  // as .12, while a single tick needs all seven digits.
  for (const auto& c : cases) {
    const auto v = DateTimeOffset::FromUtcTicks(c.utcTicks, c.offset);
    EXPECT_EQ(v.ToIso8601(), c.text);
    EXPECT_EQ(DateTimeOffset::ParseIso8601(c.text), v) << c.text;
  }
  // Tick 0 is valid in itself, but one minute west of UTC its clock time would fall before year 1.
  EXPECT_THROW(DateTimeOffset::FromUtcTicks(0, -1), ArgumentException);
  EXPECT_THROW(DateTimeOffset::FromUtcTicks(May1Utc, 841), ArgumentException);
  EXPECT_THROW(DateTimeOffset::FromUtcTicks(-1), ArgumentException);
  // This value is built without FromUtcTicks, so ToIso8601 has to check the range itself.
  EXPECT_THROW((DateTimeOffset{-5, 0}.ToIso8601()), ArgumentException);
}
