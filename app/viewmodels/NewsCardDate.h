#pragma once
// The date of a news card: the feed's free-form date text read in the forms web sites write (ISO
// dates with or without a time and zone, "16 Nov 2026", "Mon, 16 Nov 2026 10:00:00 GMT", "November 16,
// 2026", "11/16/2026") and shown as "d MMM yyyy"; any other text is shown as it stands.
#include <optional>
#include <string>
#include <string_view>

namespace orv::launcher::viewmodels::NewsCardDate {

struct Parsed {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  // Minutes east of UTC when the text names its zone.
  std::optional<int> OffsetMinutes;
};

// The date and time the text names, or none when it is no date in a form read here. The fields are
// as written: the month or day may not exist.
std::optional<Parsed> Parse(std::string_view text);

// "d MMM yyyy" of the date the text names, on the local calendar when the text states a zone; the
// text unchanged when it is no date, names no real day, or its day lies outside the years 1 to 9999.
std::string Format(std::string_view text);

}  // namespace orv::launcher::viewmodels::NewsCardDate
