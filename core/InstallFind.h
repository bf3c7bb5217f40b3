#pragma once
// How the install root was found at start-up.
#include <string>

namespace orv::launcher::core {

enum class InstallFind : int {
  Found = 0,    // the remembered root is an install
  Adopted = 1,  // nothing usable remembered, but the launcher's folder or the default root holds a game
  Missing = 2,  // a root is remembered but holds no install any more
  Fresh = 3,    // nothing remembered and nothing found
};

// The member's name ("Found", "Adopted", "Missing", "Fresh"); the number for a value outside the
// enumeration.
std::string ToString(InstallFind find);

}  // namespace orv::launcher::core
