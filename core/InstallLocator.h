#pragma once
// Finds the launcher's install: at start-up from the remembered root, the launcher's own folder and the
// default root, and for "Locate existing" from a folder the player picked.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/IInstallRegistry.h"
#include "core/InstallLocation.h"

namespace orv::launcher::core::InstallLocator {

// First match wins: the remembered root when it looks installed (Found); the launcher's folder, then
// the default root, when it holds a game (Adopted, and remembered from now on; a failure to remember
// is logged as WARN "remember install: " and changes nothing); Missing when a root is remembered; else
// Fresh. Every root in the answer is normalised (full path, no trailing separator).
InstallLocation Resolve(IInstallRegistry& registry, const std::filesystem::path& launcherDir,
                        const std::filesystem::path& defaultRoot);

// The install root to adopt for a picked folder: the folder itself when it looks installed or holds
// gameFolder/exe; for a folder named like the game folder (ignoring case), its parent when that looks
// installed or the folder holds exe; none otherwise.
std::optional<std::filesystem::path> AsInstallRoot(const std::filesystem::path& picked, std::string_view gameFolderName,
                                                   std::string_view exeName);

}  // namespace orv::launcher::core::InstallLocator
