#pragma once
// The launcher's only contact with running game clients: whether a client from a game folder is
// running (which guards every change to the game's files and settings), and starting one.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/Processes.h"

namespace orv::launcher::core::GameProcess {

// True when a process named "KeltoClient" runs that BelongsTo `gameFolder`. Failure to list the
// processes propagates.
bool IsRunning(const std::filesystem::path& gameFolder);

// Whether `client`, as read, counts as a running client of `gameFolder`. A zombie never does: it runs
// nothing and holds no file. A readable image counts when its path starts with the folder's full path
// plus "/" (ignoring ASCII case), or with that of the folder with its symbolic links resolved (the
// kernel reports images by their resolved path). An image that cannot be read (another user's
// process) counts unless what can be read places the process elsewhere: the program it was started
// as (argv[0] as a full path, or relative to its working folder), else its working folder.
bool BelongsTo(const platform::ProcessInfo& client, const std::filesystem::path& gameFolder);

// Starts the program at `exe`, a path relative to the game folder ("KeltoClient.x86_64",
// "bin/KeltoClient.x86_64"), without a shell, in the game folder, with `args` as its argument list, and
// logs "start game: " + exe + " " + the arguments joined by spaces. A path that could lead outside the
// folder is refused as SafeFs::ResolveUnder refuses it (InvalidDataException); failures of the start
// propagate as IoException. The caller owns the returned process and releases it.
platform::ChildProcess Start(const std::filesystem::path& gameFolder, const std::string& exe,
                             const std::vector<std::string>& args);

// The executable's full path of process `processId`; none when it cannot be read.
std::optional<std::filesystem::path> ImagePath(int processId);

}  // namespace orv::launcher::core::GameProcess
