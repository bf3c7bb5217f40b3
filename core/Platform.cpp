#include "core/Platform.h"

namespace orv::launcher::core::Platform {

std::string GameExe(GamePlatform platform) {
  switch (platform) {
    case GamePlatform::Linux: return "KeltoClient.x86_64";
    case GamePlatform::Android: return "Orvandel.apk";
    default: return "KeltoClient.exe";
  }
}

}  // namespace orv::launcher::core::Platform
