#pragma once
#include <string>

namespace orv::launcher::core::update {

// The phase of an update run. The engine raises Checking, Verifying, Downloading, Applying and Ready;
// the others are the application's.
enum class UpdatePhase : int {
  Idle = 0,
  Checking = 1,
  SelfUpdating = 2,
  Verifying = 3,
  Downloading = 4,
  Applying = 5,
  Ready = 6,
  Failed = 7,
  Offline = 8,
};

}  // namespace orv::launcher::core::update
