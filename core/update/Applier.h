#pragma once
// Puts staged objects into the game folder and removes obsolete files so that a crash at any moment
// loses nothing: the whole plan (the journal) is written first, and replaying it any number of times,
// completely or partly done, ends in the same folder content. The caller makes sure the game is closed
// and that no other apply runs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/InstallLayout.h"
#include "core/protocol/ApplyJournal.h"
#include "core/protocol/InstallState.h"

namespace orv::launcher::core::update::Applier {

// Maps an object's hash to the full path of its staged file.
using StagedPath = std::function<std::filesystem::path(const std::string& sha256)>;
// (steps done, steps in all): one step per move target and per delete.
using Progress = std::function<void(std::int32_t done, std::int32_t total)>;

// What a replay could not do, by journal path, so that the caller neither stamps a target that still
// holds old content as intact nor forgets the state entry of an obsolete file that is still there.
struct ReplayOutcome {
  std::vector<std::string> Unfilled;    // targets whose object was gone and no sibling held it
  std::vector<std::string> NotDeleted;  // obsolete files whose delete failed
};

// Moves of one hash, in journal order.
struct MoveGroup {
  std::string Sha256;
  std::vector<const protocol::JournalMove*> Moves;
};

// The moves grouped by hash (exact comparison), groups in the order their hash first occurs; the
// groups point into `moves`. Linear in the number of moves.
std::vector<MoveGroup> GroupByHash(const std::vector<protocol::JournalMove>& moves);

// Writes the journal, then replays it.
ReplayOutcome Apply(const InstallLayout& layout, const protocol::ApplyJournal& journal,
                               const StagedPath& staged, const Progress& progress);

// Carries out the journal: each staged object is copied to every target of its hash but the last and
// moved into the last; a target whose object is gone is left alone when it already holds the hash, or
// restored from a sibling target that does; then the obsolete files are deleted and emptied folders
// pruned. Failed moves and copies and illegal paths end the replay (the journal stays).
ReplayOutcome Replay(const InstallLayout& layout, const protocol::ApplyJournal& journal, const StagedPath& staged,
                     const Progress& progress);

// Commits an applied update: writes the install state, then deletes the journal.
void Finish(const InstallLayout& layout, const protocol::InstallState& state);

// True when the file exists and its SHA-256 is `sha256` exactly.
bool HasHash(const std::filesystem::path& path, const std::string& sha256);

// Removes the folders that the deleted paths leave empty, deepest first, up to but never including
// the game folder. Never fails. Returns the folders it removed; the caller makes their removal durable.
std::vector<std::filesystem::path> PruneEmptyDirs(const std::filesystem::path& gameFolder, const std::vector<std::string>& deletedPaths);

}  // namespace orv::launcher::core::update::Applier
