// The website's feed: read from any bytes it is a feed or a JSON error, only ever from JSON, and a
// feed written out reads back equal.
#include "core/feed/FeedJson.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace orv::launcher::core;
using orv::fuzz::Expect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orv::fuzz::Text(data, size);
  const bool isJson = orv::fuzz::CheckJsonReaders(text).has_value();
  std::optional<feed::LauncherFeed> read;
  if (!orv::fuzz::AcceptsJson([&] { read = feed::FeedJson::Read(text); })) return 0;
  Expect(isJson, "a feed read from what is not JSON");
  if (!read) return 0;
  const std::string written = feed::FeedJson::Write(*read);
  std::optional<feed::LauncherFeed> again;
  Expect(orv::fuzz::AcceptsJson([&] { again = feed::FeedJson::Read(written); }), "a written feed does not read back");
  Expect(again == read, "a feed changes on its way through its text");
  return 0;
}
