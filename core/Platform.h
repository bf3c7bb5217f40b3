#pragma once
// File names that depend on the platform: the game client's executable and the launcher's own file.
#include <string>

#include "core/GamePlatform.h"

namespace orv::launcher::core::Platform {

// "KeltoClient.x86_64" for Linux, "Orvandel.apk" for Android, "KeltoClient.exe" for everything else.
std::string GameExe(GamePlatform platform);
// The launcher's file name inside an install root ("OrvandelLauncher": Linux executables have no suffix).
inline constexpr const char* LauncherFile = "OrvandelLauncher";

}  // namespace orv::launcher::core::Platform
