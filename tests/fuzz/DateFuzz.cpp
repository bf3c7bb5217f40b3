// Dates of the protocol's documents: a date read from any text writes back as a text that reads as
// the same moment at the same offset, and stays within the years and offsets allowed.
#include "core/protocol/DateTimeOffset.h"
#include "tests/fuzz/FuzzCheck.h"

using orv::fuzz::Expect;
using orv::launcher::core::protocol::DateTimeOffset;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto date = DateTimeOffset::ParseIso8601(orv::fuzz::Text(data, size));
  if (!date) return 0;
  Expect(date->OffsetMinutes >= -14 * 60 && date->OffsetMinutes <= 14 * 60, "an offset beyond 14 hours");
  const std::string text = date->ToIso8601();
  auto again = DateTimeOffset::ParseIso8601(text);
  Expect(again && *again == *date, "a date's text reads back otherwise: " + text);
  Expect(DateTimeOffset::FromUtcTicks(date->UtcTicks(), date->OffsetMinutes) == *date, "a date's moment differs");
  return 0;
}
