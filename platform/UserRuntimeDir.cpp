/*
 * Turns an object name into a file path inside a folder that only the current user can enter.
 * NamedObjectFile checks the name first, so a bad one is refused before any folder is made, then
 * asks UserRuntimeDir for the folder. That picks the location and runs EnsurePrivateDir on it at
 * every call. Failures leave through Throw as std::system_error with an errno value.
 */
#include "platform/UserRuntimeDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace orv::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Throw(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

}  // namespace

void EnsurePrivateDir(const fs::path& dir) {
  // A folder that already exists goes through the same checks as a new one.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) Throw(errno, "create " + dir.string());
  // Checked through a descriptor so that the folder examined is the folder found at the path.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A symbolic link or a file in the folder's place is as unsafe as a foreign folder.
    int err = errno;
    if (err == ELOOP || err == ENOTDIR) Throw(EACCES, "unsafe per-user folder " + dir.string() + " (not a folder)");
    Throw(err, "open " + dir.string());
  }
  struct stat st {};
  int rc = ::fstat(fd, &st);
  // Saved before close, which may overwrite errno.
  int err = errno;
  ::close(fd);
  if (rc != 0) Throw(err, "stat " + dir.string());
  // 077 masks the group and other bits: mode 0750 leaves 050 and is refused, 0700 leaves 0.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    Throw(EACCES, "unsafe per-user folder " + dir.string() + " (must be owned by this user, mode 0700)");
}

fs::path UserRuntimeDir() {
  fs::path dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  // An unset, relative or non-folder value falls back to /tmp.
  if (runtime && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
    dir = fs::path(runtime) / "Orvandel";
  else
    dir = "/tmp/Orvandel-" + std::to_string(::geteuid());
  EnsurePrivateDir(dir);
  return dir;
}

fs::path NamedObjectFile(std::string_view name, std::string_view suffix) {
  constexpr std::string_view local = "Local\\";
  // Dropped before the checks, since its own backslash would be refused; "Local\" alone becomes
  // empty and fails.
  if (name.substr(0, local.size()) == local) name.remove_prefix(local.size());
  if (name.empty() || name.front() == '.' || name.find_first_of("/\\") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    Throw(EINVAL, "invalid kernel object name '" + std::string(name) + "'");
  return UserRuntimeDir() / (std::string(name) + std::string(suffix));
}

}  // namespace orv::platform
