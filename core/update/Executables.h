#pragma once
// Objects arrive as plain files (mode 0644), but a Linux program runs only with its execute bits: after
// an update, and at every check of an install that is up to date, the release's client executable and
// every file the manifest flags "exec" get them. Other modes are left as they are.
#include <filesystem>

#include "core/protocol/Manifest.h"

namespace orv::launcher::core::update {

// Adds the execute bits (where read permission is) to the release's executables present under `game`.
// Never throws: a file that cannot be changed is logged as a WARN line and left, so that the start of
// the game reports it.
void MarkExecutables(const std::filesystem::path& game, const protocol::Manifest& manifest);

}  // namespace orv::launcher::core::update
