/*
 * Names a platform for display or logs, falling back to its number when an integer cast matched no
 * member.
 */
#include "core/GamePlatform.h"

#include "core/Invariant.h"

namespace orv::launcher::core {

std::string ToString(GamePlatform platform) {
  switch (platform) {
    case GamePlatform::Windows: return "Windows";
    case GamePlatform::Linux: return "Linux";
    case GamePlatform::Android: return "Android";
  }
  return Invariant::Format(static_cast<int>(platform));
}

}  // namespace orv::launcher::core
