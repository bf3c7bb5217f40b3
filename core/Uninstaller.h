#pragma once
// Removes the files of one install: the game folder, the meta folder, the launcher's own executable
// with its self-update leftovers in the install root, and the root itself once nothing else is left.
// It measures what it deletes and collects every failure as a line, so the uninstall flow can show one
// report. Nothing outside the install root is touched, no symbolic link is followed, and every other
// file in the root (a player's notes, say) stays where it is.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/InstallLayout.h"

namespace orv::launcher::core::Uninstaller {

struct Result {
  // The sizes of the game and meta folders, each measured just before deleting it, also when that
  // deletion then failed (the flow shows the figure only when nothing failed).
  std::int64_t BytesFreed = 0;
  // Path + ": " + message for each failure, in the order they happened.
  std::vector<std::string> Failed;

  bool operator==(const Result&) const = default;
  // "Result { BytesFreed = 42, Failed = [<line>, <line>] }".
  std::string ToString() const;
};

// Deletes the game folder and the meta folder (each retried by SafeFs::Retry), then each file directly
// in the root that is the launcher ("OrvandelLauncher"), a self-update's leftover beside it
// (SelfUpdater::IsSwapFileName) or the temporary file of a copy of it ("OrvandelLauncher." + anything +
// ".orv-tmp"), ignoring case (once each, without retry), except `keep` (compared as full paths ignoring
// case), then the root when empty.
// Throws InvalidOperationException "<root> is not a Orvandel install." when the root has no meta
// folder, ArgumentException when the game folder would not lie inside the root, and the error of
// listing the root's files; every other failure is collected in the result.
Result RemoveFiles(const InstallLayout& layout, const std::optional<std::filesystem::path>& keep);

// Deletes `folder` when it is a folder without any entries; never throws.
void TryRemoveIfEmpty(const std::filesystem::path& folder) noexcept;

// The total length of the regular files in `folder` and all its subfolders, not following links (a
// link given as `folder` measures 0); 0 for the whole folder on any error.
std::int64_t SizeOf(const std::filesystem::path& folder);

}  // namespace orv::launcher::core::Uninstaller
