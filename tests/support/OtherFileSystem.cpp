/*
 * Looks for a folder on another device, first in /dev/shm and then by mounting a tmpfs, and undoes
 * on destruction whichever it got.
 */
#include "tests/support/OtherFileSystem.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

namespace orv::tests {

namespace fs = std::filesystem;

namespace {

// Gives 0 when the path cannot be examined, which the constructor takes as no /dev/shm.
dev_t Device(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_dev : 0;
}

}  // namespace

OtherFileSystem::OtherFileSystem(const fs::path& near, const std::string& size) {
  std::string pattern = "/dev/shm/orv-test-XXXXXX";
  if (Device("/dev/shm") != 0 && Device(near) != Device("/dev/shm") && ::mkdtemp(pattern.data())) {
    // mkdtemp has replaced the X's in place, so `pattern` now names the new folder.
    m_path = pattern;
    return;
  }
  fs::path mountPoint = near / "other-fs";
  std::error_code ec;
  fs::create_directory(mountPoint, ec);
  const std::string options = "size=" + size;
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) == 0) {
    m_path = mountPoint;
    m_mounted = true;
  }
}

OtherFileSystem::~OtherFileSystem() {
  std::error_code ec;
  if (m_mounted) {
    fs::remove_all(m_path, ec);  // the content goes with the mount; nothing is left below it either
    ::umount2(m_path.c_str(), MNT_DETACH);
  }
  // Removes the /dev/shm folder, or the emptied mount point.
  if (!m_path.empty()) fs::remove_all(m_path, ec);
}

}  // namespace orv::tests
