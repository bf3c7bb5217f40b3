#pragma once
// One staged object of an apply and one place it goes.
#include <optional>
#include <string>

namespace orv::launcher::core::protocol {

struct JournalMove {
  // The staged object; its file in the staging folder is named by this hash.
  std::optional<std::string> Sha256 = std::string();
  // Target path relative to the game folder.
  std::optional<std::string> Path = std::string();

  bool operator==(const JournalMove&) const = default;
};

}  // namespace orv::launcher::core::protocol
