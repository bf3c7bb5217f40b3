/*
 * Opens or creates the sibling lock file and blocks in flock until the exclusive lock is granted,
 * so a constructor that returns normally holds the lock.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orv::platform {

FileLock::FileLock(const std::filesystem::path& file) {
  std::filesystem::path lock = file;
  lock += ".lock";
  m_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (m_fd < 0) throw std::system_error(errno, std::generic_category(), "open lock '" + lock.string() + "'");
  while (::flock(m_fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // The destructor does not run when the constructor throws, so the descriptor is closed here,
    // with errno saved before close can overwrite it.
    int err = errno;
    ::close(m_fd);
    throw std::system_error(err, std::generic_category(), "lock '" + lock.string() + "'");
  }
}

FileLock::~FileLock() { ::close(m_fd); }  // closing releases the lock

}  // namespace orv::platform
