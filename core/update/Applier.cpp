#include "core/update/Applier.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/CrashPoints.h"
#include "core/Errors.h"
#include "core/Log.h"
#include "core/PathUtil.h"
#include "core/io/FileHash.h"
#include "core/io/SafeFs.h"
#include "core/net/ObjectRef.h"
#include "core/protocol/ProtocolJson.h"

namespace orv::launcher::core::update::Applier {

namespace fs = std::filesystem;
using protocol::JournalMove;

std::vector<MoveGroup> GroupByHash(const std::vector<JournalMove>& moves) {
  std::vector<MoveGroup> groups;
  std::unordered_map<std::string_view, std::size_t> index;  // keys view the moves' own hashes
  index.reserve(moves.size());
  for (const auto& move : moves) {
    const std::string_view hash = move.Sha256 ? std::string_view(*move.Sha256) : std::string_view();
    auto [it, added] = index.try_emplace(hash, groups.size());
    if (added) groups.push_back({std::string(hash), {}});
    groups[it->second].Moves.push_back(&move);
  }
  return groups;
}

namespace {

fs::path GameFolder(const InstallLayout& layout) { return PathUtil::Join(layout.Root(), layout.GameFolderName()); }

struct EqualIgnoreCase {
  bool operator()(std::string_view a, std::string_view b) const { return PathUtil::EqualsIgnoreCase(a, b); }
};

// Hashes a path consistently with its operator==.
struct PathHash {
  std::size_t operator()(const fs::path& p) const noexcept { return fs::hash_value(p); }
};

// Move targets by path ignoring letter case, each with its spellings.
using TargetSpellings = std::map<std::string, std::vector<std::string>, PathUtil::LessIgnoreCase>;

// True when the delete's path is another spelling of a move target that names the same file (a file
// system that ignores letter case): deleting it would remove the file just put in place.
bool NamesAMoveTarget(const fs::path& game, const TargetSpellings& targets, const std::string& path,
                      const fs::path& full) {
  const auto spellings = targets.find(path);
  if (spellings == targets.end()) return false;
  struct stat deleted {};
  if (::stat(full.c_str(), &deleted) != 0) return false;
  for (const auto& target : spellings->second) {
    if (target == path) continue;
    struct stat moved {};
    const fs::path other = io::SafeFs::ResolveUnder(game, target);
    if (::stat(other.c_str(), &moved) == 0 && moved.st_dev == deleted.st_dev && moved.st_ino == deleted.st_ino)
      return true;
  }
  return false;
}

}  // namespace

bool HasHash(const fs::path& path, const std::string& sha256) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  return io::FileHash::Sha256(path, nullptr, {}) == sha256;
}

ReplayOutcome Apply(const InstallLayout& layout, const protocol::ApplyJournal& journal, const StagedPath& staged,
                    const Progress& progress) {
  io::SafeFs::WriteJsonAtomic(layout.Journal(), protocol::ProtocolJson::Write(journal));
  CrashPoints::Reached("journal written");
  return Replay(layout, journal, staged, progress);
}

ReplayOutcome Replay(const InstallLayout& layout, const protocol::ApplyJournal& journal, const StagedPath& staged,
                     const Progress& progress) {
  static const std::vector<JournalMove> noMoves;
  static const std::vector<std::string> noDeletes;
  const auto& moves = journal.Moves ? *journal.Moves : noMoves;
  const auto& deletes = journal.Deletes ? *journal.Deletes : noDeletes;
  const fs::path game = GameFolder(layout);
  const auto steps = static_cast<std::int32_t>(moves.size() + deletes.size());
  std::int32_t done = 0;
  ReplayOutcome outcome;
  auto step = [&] {
    CrashPoints::Reached("replay step");
    ++done;
    if (progress) progress(done, steps);
  };

  // Folders that received a moved object or a new folder, flushed once each after the moves.
  std::vector<fs::path> received;
  std::unordered_set<std::string> receivedNames;
  for (const auto& group : GroupByHash(moves)) {
    std::vector<fs::path> targets;
    for (const auto* move : group.Moves) targets.push_back(io::SafeFs::ResolveUnder(game, move->Path));
    // The journal is read back from disk, so its hash is input: one that is not in the form a validated
    // manifest holds never reaches the staged-path rule (it could name a file outside the staging
    // folder) and counts as an object that is gone.
    const bool named = net::ObjectRef::IsSha256(group.Sha256);
    const fs::path source = named ? staged(group.Sha256) : fs::path();
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const fs::path& target = targets[i];
      const std::string& path = group.Moves[i]->Path.value();
      std::error_code ec;
      if (named && fs::exists(source, ec)) {
        if (i + 1 == targets.size()) {
          io::SafeFs::MoveReplaceUnflushed(source, target, &received);
          if (receivedNames.insert(target.parent_path().string()).second) received.push_back(target.parent_path());
        } else {
          io::SafeFs::CopyReplace(source, target);
        }
      } else if (!HasHash(target, group.Sha256)) {
        auto sibling = std::find_if(targets.begin(), targets.end(), [&](const fs::path& other) {
          return other != target && HasHash(other, group.Sha256);
        });
        if (sibling != targets.end()) {
          io::SafeFs::CopyReplace(*sibling, target);
        } else {
          Log::Warn("replay: staged " + group.Sha256.substr(0, 12) + " for " +
                    group.Moves.front()->Path.value_or("") + " is gone; the full check will fetch it again");
          outcome.Unfilled.push_back(path);
        }
      }
      step();
    }
  }

  // The moved names are durable before anything records them as done (and before a delete).
  io::SafeFs::FlushFolders(received);

  TargetSpellings targets;
  if (!deletes.empty())
    for (const auto& move : moves) targets[move.Path.value_or("")].push_back(move.Path.value_or(""));
  std::vector<fs::path> emptied;  // folders that lost a file, each once
  std::unordered_set<fs::path, PathHash> emptiedSet;
  const std::string prefix = io::SafeFs::RootPrefix(game);
  for (const auto& path : deletes) {
    const fs::path full = prefix + io::SafeFs::CheckedRelative(path);
    if (NamesAMoveTarget(game, targets, path, full)) {
      step();
      continue;
    }
    try {
      if (io::SafeFs::DeleteIfExists(full)) {
        fs::path folder = full.parent_path();
        // Deletes come folder by folder, so most share the folder noted last.
        if ((emptied.empty() || emptied.back() != folder) && emptiedSet.insert(folder).second)
          emptied.push_back(std::move(folder));
      }
    } catch (const IoException& e) {
      Log::Warn("could not delete obsolete " + path + ": " + e.what());
      outcome.NotDeleted.push_back(path);
    }
    step();
  }
  // The state is about to record these files as gone, and once the journal is deleted no run prunes
  // again: neither the files nor the folders pruned must come back after a power cut. A pruned folder
  // is gone with everything it held once its removal is durable in the folder above, so each folder
  // that lost an entry and still stands is flushed once, all of them at once.
  const std::vector<fs::path> pruned = PruneEmptyDirs(game, deletes);
  const std::unordered_set<fs::path, PathHash> prunedSet(pruned.begin(), pruned.end());
  std::vector<fs::path> changed;
  for (const auto& folder : emptied)
    if (!prunedSet.count(folder)) changed.push_back(folder);
  for (const auto& folder : pruned)
    if (!prunedSet.count(folder.parent_path())) changed.push_back(folder.parent_path());
  try {
    io::SafeFs::FlushFolders(changed);
  } catch (const IoException& e) {
    if (e.Kind() != IoErrorKind::FileNotFound && e.Kind() != IoErrorKind::DirectoryNotFound) throw;
  }
  return outcome;
}

void Finish(const InstallLayout& layout, const protocol::InstallState& state) {
  io::SafeFs::WriteJsonAtomic(layout.State(), protocol::ProtocolJson::Write(state));
  CrashPoints::Reached("state written");
  io::SafeFs::DeleteIfExists(layout.Journal());
}

std::vector<fs::path> PruneEmptyDirs(const fs::path& gameFolder, const std::vector<std::string>& deletedPaths) {
  std::string prefix;
  try {
    prefix = io::SafeFs::RootPrefix(gameFolder);
  } catch (...) {
    return {};
  }
  const std::string_view root(prefix.data(), prefix.size() - 1);  // without the trailing separator
  std::deque<std::string> folders;                                 // in first-collected order
  std::unordered_set<std::string_view, PathUtil::HashIgnoreCase, EqualIgnoreCase> seen;
  std::string previous;  // the last deleted path's folder: deletes come folder by folder
  for (const auto& path : deletedPaths) {
    try {
      std::string folder = prefix + io::SafeFs::CheckedRelative(path);
      folder.resize(folder.rfind('/'));
      if (folder == previous) continue;
      previous = folder;
      while (folder.size() > root.size() && PathUtil::StartsWithIgnoreCase(folder, root)) {
        folders.push_back(folder);
        if (!seen.insert(folders.back()).second) {
          folders.pop_back();
          break;  // its parents were collected with it
        }
        folder.resize(folder.rfind('/'));
      }
    } catch (...) {
      // An illegal path only skips itself here.
    }
  }
  // The set views the texts where the deque keeps them; sorting moves them.
  seen.clear();
  std::stable_sort(folders.begin(), folders.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // rmdir removes a folder only when it holds no entry, and never follows a link.
  std::vector<fs::path> removed;
  for (const auto& folder : folders)
    if (::rmdir(folder.c_str()) == 0) removed.emplace_back(folder);
  return removed;
}

}  // namespace orv::launcher::core::update::Applier
