#pragma once
// Deletes the launcher after the uninstall: a detached shell that waits for this process to end, then
// removes the launcher's file and the folder it leaves empty.
#include <filesystem>

namespace orv::launcher::services::SelfDelete {

// The script; the paths come in as its arguments ($1 the file, $2 the folder), never as its text.
inline constexpr const char* Script = "exec </dev/null >/dev/null 2>&1; sleep 2; rm -f -- \"$1\"; rmdir -- \"$2\"";

// Starts /bin/sh with Script, `file` and `folder` in a process of its own that outlives this one and is
// never left a zombie. Start failures propagate (IoException).
void Schedule(const std::filesystem::path& file, const std::filesystem::path& folder);

}  // namespace orv::launcher::services::SelfDelete
