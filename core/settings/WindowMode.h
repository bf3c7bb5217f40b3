#pragma once
// How the game shows its window when the launcher passes its own display choices. Stored as a 32-bit
// integer; values that name no member are kept as they are.
#include <cstdint>

namespace orv::launcher::core::settings {

enum class WindowMode : std::int32_t {
  Borderless = 0,  // a borderless full-screen window
  Exclusive = 1,   // exclusive full screen
  Windowed = 2,    // an ordinary window
};

}  // namespace orv::launcher::core::settings
