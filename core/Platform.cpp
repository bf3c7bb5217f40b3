/*
 * Chooses the game's file name and its release by platform; a platform without a case of its own
 * gets the .exe name and the pointer's Game, so both switches must change together.
 */
#include "core/Platform.h"

namespace orv::launcher::core::Platform {

std::string GameExe(GamePlatform platform) {
  switch (platform) {
    case GamePlatform::Linux: return "KeltoClient.x86_64";
    case GamePlatform::Android: return "Orvandel.apk";
    default: return "KeltoClient.exe";
  }
}

std::optional<protocol::GameRef> Game(const protocol::ChannelPointer& pointer, GamePlatform platform) {
  switch (platform) {
    case GamePlatform::Linux: return pointer.GameLinux;
    case GamePlatform::Android: return pointer.GameAndroid;
    default: return pointer.Game;
  }
}

}  // namespace orv::launcher::core::Platform
