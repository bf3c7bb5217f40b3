#pragma once
// File names that depend on the platform: the game client's executable and the launcher's own file.
#include <string>

#include <optional>

#include "core/GamePlatform.h"
#include "core/protocol/ChannelPointer.h"

namespace orv::launcher::core::Platform {

// "KeltoClient.x86_64" for Linux, "Orvandel.apk" for Android, "KeltoClient.exe" for everything else.
std::string GameExe(GamePlatform platform);
// The launcher's file name inside an install root ("OrvandelLauncher": Linux executables have no suffix).
inline constexpr const char* LauncherFile = "OrvandelLauncher";
// The pointer's release for a platform: GameLinux for Linux, GameAndroid for Android, Game otherwise.
std::optional<protocol::GameRef> Game(const protocol::ChannelPointer& pointer, GamePlatform platform);

}  // namespace orv::launcher::core::Platform
