#pragma once
// journal.json: an update in the middle of being applied, so that an interrupted apply can be finished.
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/JournalMove.h"

namespace orv::launcher::core::protocol {

struct ApplyJournal {
  // Game version being applied and the SHA-256 of its manifest.
  std::optional<std::string> Version = std::string();
  std::optional<std::string> ManifestSha256 = std::string();
  // Staged objects to put in place.
  std::optional<std::vector<JournalMove>> Moves = std::vector<JournalMove>();
  // Relative paths of files to delete.
  std::optional<std::vector<std::string>> Deletes = std::vector<std::string>();
};

}  // namespace orv::launcher::core::protocol
