#pragma once
// The per-user folder that holds the files standing in for the launcher's session-wide kernel objects
// (the single-instance lock, the started signals, the window's focus socket): $XDG_RUNTIME_DIR/Orvandel
// when the runtime folder exists, else /tmp/Orvandel-<uid>. Only its owner may use it: a folder that
// belongs to someone else, is a symbolic link or lets others in is refused, never repaired.
#include <filesystem>
#include <string_view>

namespace orv::platform {

// Creates the folder (mode 0700) when missing and checks it. Throws std::system_error (EACCES for a
// folder that is not safe to use).
std::filesystem::path UserRuntimeDir();

// Creates `dir` (mode 0700) when missing, then requires a real folder owned by this user that nobody
// else may read, write or enter. The parent must exist.
void EnsurePrivateDir(const std::filesystem::path& dir);

// The file in UserRuntimeDir() that stands for the kernel object `name` ("Local\OrvandelLauncher":
// the "Local\" prefix is dropped) with `suffix` appended. A name that would not be one plain file name
// (empty, with "/" or "\", starting with ".") is refused with EINVAL.
std::filesystem::path NamedObjectFile(std::string_view name, std::string_view suffix);

}  // namespace orv::platform
