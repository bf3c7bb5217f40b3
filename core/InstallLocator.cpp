/*
 * Decides which folder the launcher treats as its install. Resolve runs a fixed order of checks
 * and returns at the first hit, writing to the registry when it adopts a folder that was not
 * remembered. AsInstallRoot works on a picked folder alone, tries it and then its parent, and
 * leaves storing the result to its caller.
 */
#include "core/InstallLocator.h"

#include "core/Errors.h"
#include "core/InstallLayout.h"
#include "core/Log.h"
#include "core/PathUtil.h"

namespace orv::launcher::core::InstallLocator {

namespace fs = std::filesystem;
using PathUtil::Join;

namespace {

// An error while querying, such as a denied path, counts as no file, so callers get an answer and
// no exception.
bool FileExists(const fs::path& p) {
  std::error_code ec;
  auto status = fs::status(p, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

}  // namespace

InstallLocation Resolve(IInstallRegistry& registry, const fs::path& launcherDir, const fs::path& defaultRoot) {
  std::optional<std::string> remembered = registry.InstallDir();
  if (remembered && InstallLayout::LooksInstalled(*remembered))
    return {InstallFind::Found, PathUtil::Normalize(*remembered), std::nullopt};

  for (const fs::path& candidate : {launcherDir, defaultRoot}) {
    // A weaker candidate is passed over without touching the registry, so the remembered root
    // stays available for Missing below.
    if (!InstallLayout::HoldsGame(candidate)) continue;
    fs::path root = PathUtil::Normalize(candidate);
    try {
      registry.SetInstallDir(root.string());
    } catch (...) {
      Log::Warn("remember install: " + ExceptionMessage(std::current_exception()));
    }
    return {InstallFind::Adopted, root, std::nullopt};
  }

  if (remembered)
    return {InstallFind::Missing, PathUtil::Normalize(defaultRoot), PathUtil::Normalize(*remembered)};
  return {InstallFind::Fresh, PathUtil::Normalize(defaultRoot), std::nullopt};
}

std::optional<fs::path> AsInstallRoot(const fs::path& picked, std::string_view gameFolderName, std::string_view exeName) {
  fs::path folder;
  try {
    folder = PathUtil::Normalize(picked);
  } catch (...) {
    RethrowAsCore();
  }
  if (InstallLayout::LooksInstalled(folder) || FileExists(Join(Join(folder, gameFolderName), exeName)))
    return folder;
  // Handles a player who picked one level too deep: with game folder "Game", picking /opt/orv/Game
  // gives /opt/orv.
  if (!PathUtil::EqualsIgnoreCase(folder.filename().string(), gameFolderName)) return std::nullopt;
  fs::path parent = folder.parent_path();
  // A filesystem root is its own parent, so nothing above it can be adopted.
  if (parent.empty() || parent == folder) return std::nullopt;
  if (InstallLayout::LooksInstalled(parent)) return parent;
  if (FileExists(Join(folder, exeName))) return parent;
  return std::nullopt;
}

}  // namespace orv::launcher::core::InstallLocator
