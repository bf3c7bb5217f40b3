#pragma once
// An exclusive flock on the sibling lock file `<file>.lock`, held for the life of the object: the
// guard of a read-change-replace of `<file>` across processes. flock belongs to the open file, so two
// guards conflict inside one process too, and the kernel drops the lock of a process that dies. The
// lock file itself stays (removing it would race the next opener).
#include <filesystem>

namespace orv::platform {

class FileLock {
 public:
  // Creates the lock file when needed and waits until the lock is held. Throws std::system_error with
  // the errno of the failure.
  explicit FileLock(const std::filesystem::path& file);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int m_fd = -1;
};

}  // namespace orv::platform
