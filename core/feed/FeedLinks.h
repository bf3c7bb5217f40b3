#pragma once
// The community links of the feed; each an address, or none when the feed gives none.
#include <optional>
#include <string>

namespace orv::launcher::core::feed {

struct FeedLinks {
  std::optional<std::string> Website;
  std::optional<std::string> Rankings;
  // Carried through the cache file; nothing in the launcher opens it.
  std::optional<std::string> Register;
  std::optional<std::string> Discord;

  bool operator==(const FeedLinks&) const = default;
};

}  // namespace orv::launcher::core::feed
