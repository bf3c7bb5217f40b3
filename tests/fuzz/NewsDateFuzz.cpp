// The date of a news card, from any text: the text unchanged, or "d MMM yyyy" of the day it names.
// With the local zone at UTC, a date with a zone shows its own day or, past midnight either way, the
// day before or after it (a zone is at most 14 hours off and the time of day under 24); a date without
// one shows exactly its own day.
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "app/viewmodels/NewsCardDate.h"
#include "tests/fuzz/FuzzCheck.h"

using orv::fuzz::Expect;
namespace NewsCardDate = orv::launcher::viewmodels::NewsCardDate;
using namespace std::chrono;

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The day of a text of the form "d MMM yyyy", or none.
std::optional<sys_days> Shown(std::string_view text) {
  const auto space = text.find(' ');
  if (space == std::string_view::npos || space == 0 || space > 2 || text.size() != space + 9 || text[space + 4] != ' ')
    return std::nullopt;
  int d = 0, y = 0;
  for (char c : text.substr(0, space)) {
    if (c < '0' || c > '9') return std::nullopt;
    d = d * 10 + (c - '0');
  }
  for (char c : text.substr(space + 5)) {
    if (c < '0' || c > '9') return std::nullopt;
    y = y * 10 + (c - '0');
  }
  for (unsigned m = 0; m < 12; ++m) {
    if (text.substr(space + 1, 3) != kMonths[m]) continue;
    const year_month_day date{year(y), month(m + 1), day(static_cast<unsigned>(d))};
    if (!date.ok() || (d < 10 && space != 1)) return std::nullopt;
    return sys_days(date);
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orv::fuzz::Text(data, size);
  const std::string shown = NewsCardDate::Format(text);
  const auto parsed = NewsCardDate::Parse(text);
  if (!parsed) {
    Expect(shown == text, "a text that is no date changed: " + shown);
    return 0;
  }
  const year_month_day written{year(parsed->Year), month(static_cast<unsigned>(parsed->Month)),
                               day(static_cast<unsigned>(parsed->Day))};
  if (!written.ok() || parsed->Year < 1) {
    Expect(shown == text, "a day that does not exist was shown as " + shown);
    return 0;
  }
  const auto day = Shown(shown);
  if (!day) {
    // Only a zone can carry a day out of the years 1 to 9999.
    Expect(shown == text, "neither the text nor a date: " + shown);
    Expect(parsed->OffsetMinutes && (parsed->Year == 1 || parsed->Year == 9999), "a date left as text: " + shown);
    return 0;
  }
  const auto apart = (*day - sys_days(written)).count();
  if (parsed->OffsetMinutes) Expect(apart >= -1 && apart <= 1, "a zoned date shown days away: " + shown);
  else Expect(apart == 0, "a date without a zone shown as another day: " + shown);
  return 0;
}
