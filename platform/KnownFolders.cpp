/*
 * Resolves per-user folders by trying an environment variable first and then falling back to a
 * path built on Home(), which itself ends at "/". Paths are only computed: none is created or
 * checked for existence.
 */
#include "platform/KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace orv::platform::KnownFolders {

namespace fs = std::filesystem;

namespace {

// An XDG variable counts only when it holds an absolute path.
const char* AbsoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  return (v && v[0] == '/') ? v : nullptr;
}

// The XDG_DESKTOP_DIR entry of user-dirs.dirs: a quoted absolute path or "$HOME/...".
fs::path DesktopFromUserDirs() {
  std::ifstream in(ConfigHome() / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    // The key must start the line, so indented or commented-out entries are skipped. The first
    // match decides even when malformed, and an empty result sends Desktop() on to its fallback.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
    value = value.substr(1, value.size() - 2);
    // "$HOME/Work" leaves "/Work", whose slash is dropped because joining an absolute path would
    // replace Home(); "$HOMER/x" leaves "R/x" and is rejected.
    if (value.rfind("$HOME", 0) == 0) {
      std::string rest = value.substr(5);
      if (rest.empty()) return Home();
      if (rest.front() != '/') return {};
      return Home() / rest.substr(1);
    }
    return value.size() > 0 && value.front() == '/' ? fs::path(value) : fs::path();
  }
  return {};
}

}  // namespace

fs::path Home() {
  if (const char* h = AbsoluteEnv("HOME")) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

fs::path LocalAppData() {
  if (const char* v = AbsoluteEnv("XDG_DATA_HOME")) return v;
  return Home() / ".local" / "share";
}

fs::path ConfigHome() {
  if (const char* v = AbsoluteEnv("XDG_CONFIG_HOME")) return v;
  return Home() / ".config";
}

fs::path Desktop() {
  if (const char* v = AbsoluteEnv("XDG_DESKTOP_DIR")) return v;
  if (auto fromFile = DesktopFromUserDirs(); !fromFile.empty()) return fromFile;
  return Home() / "Desktop";
}

fs::path StartMenuPrograms() { return LocalAppData() / "applications"; }

}  // namespace orv::platform::KnownFolders
