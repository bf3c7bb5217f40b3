#pragma once
// The processes of the local machine as the launcher looks at them: by name, with the path of the
// executable each one runs. Read from /proc.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orv::platform {

struct ProcessInfo {
  int Id = 0;
  // The executable's full path; none when it cannot be read (another user's process, an exited
  // process that nobody has reaped yet).
  std::optional<std::filesystem::path> Image;
  // It has ended and waits to be reaped: it runs nothing and holds no file. A process whose first
  // thread ended while others run on is not one.
  bool Zombie = false;
  // Its arguments as it was started, argv[0] first; none when they cannot be read or there are none
  // (a zombie's). Unlike the image, they can be read for every user's processes.
  std::optional<std::vector<std::string>> CommandLine;
  // Its working folder; none when it cannot be read (as the image).
  std::optional<std::filesystem::path> WorkingFolder;
};

namespace Processes {

// The suffix executables carry on this platform; a process's name is its executable's file name
// without it.
inline constexpr std::string_view ExecutableSuffix = ".x86_64";

// The processes whose name equals `name`, ignoring ASCII case. The name comes from the executable's
// file name; when that cannot be read, from the kernel's command name, which is cut to 15 characters,
// so a 15-character command name matches when it begins `name` plus the suffix. Failure to list the
// processes throws std::system_error.
std::vector<ProcessInfo> FindByName(std::string_view name);

// What can be read of process `id`; none when there is no such process.
std::optional<ProcessInfo> Read(int id);

// The executable's full path of process `id`; none when it cannot be read.
std::optional<std::filesystem::path> ImagePath(int id);

// True when a process runs the file at `file` as its executable: the same file, also when the process
// started it under another name (a hard link, or a name that has since been replaced). A symbolic link
// at `file` is never one. Processes whose executable cannot be read are not counted. Failure to list
// the processes throws std::system_error.
bool IsRunningImage(const std::filesystem::path& file);

// Lets process `id` bring its window to the front. Linux desktops have no such permission, so it is
// always granted: the result is the empty error code.
std::error_code AllowSetForeground(int id);

}  // namespace Processes
}  // namespace orv::platform
