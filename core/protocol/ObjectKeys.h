#pragma once
// Storage keys of content-addressed objects under a mirror base URL.
#include <optional>
#include <string>

namespace orv::launcher::core::protocol::ObjectKeys {

// "objects/" + the first two characters of sha256 + "/" + sha256, plus ".br" when enc is exactly "br".
// The hash is used as given (callers pass lower case). Throws ArgumentException when sha256 is none or
// shorter than two characters.
std::string For(const std::optional<std::string>& sha256, const std::optional<std::string>& enc);

}  // namespace orv::launcher::core::protocol::ObjectKeys
