#pragma once
// The per-user folders the launcher writes to, in their freedesktop form: local application data,
// the desktop and the start-menu programs folder. Read from the environment on every call.
#include <filesystem>

namespace orv::platform::KnownFolders {

// $HOME, else the password database's home folder.
std::filesystem::path Home();
// $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path LocalAppData();
// $XDG_DESKTOP_DIR, else the XDG_DESKTOP_DIR line of ~/.config/user-dirs.dirs, else ~/Desktop.
std::filesystem::path Desktop();
// $XDG_DATA_HOME/applications.
std::filesystem::path StartMenuPrograms();
// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path ConfigHome();

}  // namespace orv::platform::KnownFolders
