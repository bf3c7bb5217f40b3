#pragma once
// The platforms a game client can be published for.
#include <string>

namespace orv::launcher::core {

enum class GamePlatform : int { Windows = 0, Linux = 1, Android = 2 };

// The member's name ("Windows", "Linux", "Android"); the number for a value outside the enumeration.
std::string ToString(GamePlatform platform);

}  // namespace orv::launcher::core
