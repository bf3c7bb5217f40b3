/*
 * Checks the install root and the game folder before deleting anything, then removes the two
 * folders, the launcher's files and finally the root. Each deletion goes through Attempt, which
 * turns an exception into a line of the result, so one stuck file does not stop the rest. Sizes
 * are taken before the deletion, as nothing could be measured afterwards.
 */
#include "core/Uninstaller.h"

#include <unistd.h>

#include <exception>
#include <string_view>

#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/PathUtil.h"
#include "core/Platform.h"
#include "core/io/SafeFs.h"
#include "core/update/SelfUpdater.h"

namespace orv::launcher::core::Uninstaller {

namespace fs = std::filesystem;
namespace SafeFs = io::SafeFs;

namespace {

// The launcher, the files a self-update leaves beside it, and the temporary files of copies of the
// launcher (its name, ".", anything, then the staging suffix ".orv-tmp" that no player's file has); a
// player's own file that merely starts with the launcher's name is none of them.
bool IsLauncherFile(const std::string& name) {
  const std::string launcher = Platform::LauncherFile;
  if (PathUtil::EqualsIgnoreCase(name, launcher) || update::SelfUpdater::IsSwapFileName(launcher, name)) return true;
  // Past this test the name is longer than the launcher's, so the rest has a first character to
  // look at.
  if (name.size() <= launcher.size() || !PathUtil::StartsWithIgnoreCase(name, launcher)) return false;
  const std::string_view rest = std::string_view(name).substr(launcher.size());
  // "OrvandelLauncher.a1.orv-tmp" leaves ".a1.orv-tmp" and passes;
  // "OrvandelLauncher-notes.orv-tmp" leaves a rest starting with "-" and does not.
  return rest.front() == '.' && PathUtil::EndsWithIgnoreCase(rest, ".orv-tmp");
}

void Attempt(Result& result, const fs::path& path, bool retried) {
  try {
    if (retried) SafeFs::Retry([&] { SafeFs::DeleteTree(path); });
    else SafeFs::DeleteTree(path);
  } catch (...) {
    result.Failed.push_back(path.string() + ": " + ExceptionMessage(std::current_exception()));
  }
}

}  // namespace

std::string Result::ToString() const {
  std::string text = "Result { BytesFreed = " + Invariant::Format(BytesFreed) + ", Failed = [";
  for (std::size_t i = 0; i < Failed.size(); ++i) text += (i ? ", " : "") + Failed[i];
  return text + "] }";
}

Result RemoveFiles(const InstallLayout& layout, const std::optional<fs::path>& keep) {
  const fs::path& root = layout.Root();
  if (!InstallLayout::LooksInstalled(root)) {
    throw InvalidOperationException(root.string() + " is not a Orvandel install.");
  }
  const fs::path game = PathUtil::Join(root, layout.GameFolderName());
  // LiesUnder accepts the root itself, so the second test is needed: a game folder named "." or ""
  // normalises to the root, and deleting it would take the player's files as well.
  if (!PathUtil::LiesUnder(game, root) || PathUtil::Normalize(game) == PathUtil::Normalize(root)) {
    throw ArgumentException("game folder '" + layout.GameFolderName() + "' does not lie inside the install root");
  }

  Result result;
  // The meta folder goes after the game folder because it marks the root as an install: if the
  // program stops while deleting the game, the uninstall can be run again.
  for (const fs::path& folder : {game, layout.Meta()}) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    result.BytesFreed += SizeOf(folder);
    Attempt(result, folder, true);
  }

  // The paths are collected first and deleted later, so the folder does not change while it is
  // being listed.
  std::vector<fs::path> launcherFiles;
  try {
    for (const auto& entry : fs::directory_iterator(root)) {
      // Looks at the entry itself, so a link to a folder is not skipped as a folder but judged by
      // its name.
      if (entry.symlink_status().type() == fs::file_type::directory) continue;
      if (IsLauncherFile(entry.path().filename().string())) launcherFiles.push_back(entry.path());
    }
  } catch (...) {
    RethrowAsCore();
  }
  for (const auto& file : launcherFiles) {
    // Both sides are made full paths, so a relative or unnormalised keep still matches.
    if (keep && PathUtil::EqualsIgnoreCase(PathUtil::FullPath(*keep).string(), PathUtil::FullPath(file).string())) {
      continue;
    }
    Attempt(result, file, false);
  }

  // A kept file, a failed deletion or a player's own file leaves the root non-empty, and it then
  // stays.
  TryRemoveIfEmpty(root);
  return result;
}

void TryRemoveIfEmpty(const fs::path& folder) noexcept {
  // rmdir(2) removes only an empty folder, and never through a link.
  (void)::rmdir(folder.c_str());
}

std::int64_t SizeOf(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return 0;
  std::int64_t total = 0;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  // A failed start or step sets ec, which ends the loop; the return below then gives 0 instead of
  // a partial sum.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::file_status status = it->symlink_status(ec);
    if (ec) return 0;
    // The status is that of the entry itself, so links add nothing to the total.
    if (!fs::is_regular_file(status)) continue;
    std::uintmax_t size = it->file_size(ec);
    if (ec) return 0;
    total += static_cast<std::int64_t>(size);
  }
  return ec ? 0 : total;
}

}  // namespace orv::launcher::core::Uninstaller
