#pragma once
// The JSON form of the feed, used both for the website's document and for the cache file.
//
// Reading is as strict as for the launcher's other documents (see JsonCursor): member names match
// case-sensitively, unknown members are skipped, a repeated member takes its last value, and missing
// members keep the record's defaults. A null makes a text, record or list none, and an element of the
// news list may be null; a null for "online" is an error. Texts must be strings, "online" true or
// false, and "players" an integer without fraction or exponent that fits 32 bits.
//
// Writing is compact, members in declared order, leaving out every none member (a none news element
// is written as null); "online" is always written.
#include <optional>
#include <string>
#include <string_view>

#include "core/feed/LauncherFeed.h"

namespace orv::launcher::core::feed::FeedJson {

// The feed held by the UTF-8 document `json`, or none when it is the literal null. Throws
// JsonException, whose message is the reader's own, for malformed input or a value of the wrong kind.
std::optional<LauncherFeed> Read(std::string_view json);

// The UTF-8 document of `feed`, without a byte-order mark. Throws JsonException when a text is not
// valid UTF-8.
std::string Write(const LauncherFeed& feed);

}  // namespace orv::launcher::core::feed::FeedJson
