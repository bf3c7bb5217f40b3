#pragma once
// Named points in the crash-safe paths (the apply, the commit, downloads and decodes) where a test
// build can end the process at once, to prove that a later run recovers from a kill at any of them.
// The product never installs a hook, so reaching a point costs one relaxed atomic load.
#include <string_view>

namespace orv::launcher::core::CrashPoints {

using Hook = void (*)(std::string_view point);

// Called at each point; does nothing unless a hook is installed.
void Reached(std::string_view point);
// Installs the hook (a test driver's); nullptr removes it.
void SetHook(Hook hook);

}  // namespace orv::launcher::core::CrashPoints
