/*
 * Builds a mutex between processes from an exclusive flock on a file per name, while m_lock guards
 * the descriptor and the ownership flag among threads. Wait polls through TryAcquireLocked and
 * sleeps on m_closed, which Close signals so that waiters give up early. Closing the descriptor is
 * what releases the lock, and the object cannot acquire again afterwards.
 */
#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/UserRuntimeDir.h"

namespace orv::platform {

namespace {
// How often a waiter retries the lock; flock itself has no time-out.
constexpr std::chrono::milliseconds kPollInterval{25};
}  // namespace

NamedMutex::NamedMutex(std::string_view name) {
  auto file = NamedObjectFile(name, ".lock");
  m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (m_fd < 0) throw std::system_error(errno, std::generic_category(), "open " + file.string());
}

NamedMutex::~NamedMutex() { Close(); }

bool NamedMutex::TryAcquireLocked() {
  if (m_fd < 0) return false;
  // Ownership belongs to the object, not to a thread, and is not counted: repeated acquires
  // succeed and one Close ends them all.
  if (m_owned) return true;
  if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
    m_owned = true;
    return true;
  }
  if (errno == EWOULDBLOCK || errno == EINTR) return false;
  throw std::system_error(errno, std::generic_category(), "lock mutex");
}

bool NamedMutex::TryAcquire() {
  std::lock_guard lock(m_lock);
  return TryAcquireLocked();
}

bool NamedMutex::Wait(std::chrono::milliseconds timeout) {
  // Bounded so that the deadline cannot overflow; a wait of decades is a wait without end anyway.
  timeout = std::min(timeout, std::chrono::milliseconds(std::chrono::hours(24 * 365 * 50)));
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(m_lock);
  while (true) {
    if (TryAcquireLocked()) return true;
    if (m_fd < 0) return false;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Sleeping gives up m_lock, so Close can get in. With 10 ms left the sleep is 10 ms, not 25,
    // and one last try follows.
    m_closed.wait_until(lock, std::min(deadline, now + kPollInterval));
  }
}

bool NamedMutex::Owned() const {
  std::lock_guard lock(m_lock);
  return m_owned;
}

void NamedMutex::Close() {
  {
    std::lock_guard lock(m_lock);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_owned = false;
  }
  m_closed.notify_all();
}

}  // namespace orv::platform
