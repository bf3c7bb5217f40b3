#include "platform/NamedEvent.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "platform/UserRuntimeDir.h"

namespace orv::platform {

namespace {

[[noreturn]] void Throw(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

int Flock(int fd, int op) {
  int rc;
  do rc = ::flock(fd, op);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// Held while a handle attaches to or leaves an event file, by every process of this user.
class Guard {
 public:
  explicit Guard(const std::string& eventPath) {
    auto file = std::filesystem::path(eventPath).parent_path() / ".events.guard";
    m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) Throw(errno, "open " + file.string());
    if (Flock(m_fd, LOCK_EX) != 0) {
      int err = errno;
      ::close(m_fd);
      Throw(err, "lock " + file.string());
    }
  }
  ~Guard() { ::close(m_fd); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  int m_fd;
};

// True when no other handle holds the file: the caller got the exclusive lock (and keeps it).
bool NobodyElseHolds(int fd) {
  if (Flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  Throw(errno, "lock event");
}

// Removes the file at `path` when it still is the file open as `fd`.
void RemoveIfSame(int fd, const std::string& path) {
  struct stat open {}, named {};
  if (::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
      open.st_ino == named.st_ino)
    ::unlink(path.c_str());
}

void Share(int fd) {
  if (Flock(fd, LOCK_SH) != 0) Throw(errno, "lock event");
}

void WriteState(int fd, char state) {
  if (::pwrite(fd, &state, 1, 0) != 1) Throw(errno, "write event");
}

}  // namespace

NamedEvent NamedEvent::Create(std::string_view name) {
  std::string path = NamedObjectFile(name, ".event").string();
  Guard guard(path);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Throw(errno, "open " + path);
  try {
    if (NobodyElseHolds(fd)) {
      // New, or left by dead processes: it starts over, not set.
      if (::ftruncate(fd, 0) != 0) Throw(errno, "reset " + path);
      WriteState(fd, '0');
    }
    Share(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  return NamedEvent(fd, std::move(path));
}

std::optional<NamedEvent> NamedEvent::Open(std::string_view name) {
  std::string path = NamedObjectFile(name, ".event").string();
  Guard guard(path);
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    Throw(errno, "open " + path);
  }
  try {
    if (NobodyElseHolds(fd)) {
      RemoveIfSame(fd, path);
      ::close(fd);
      return std::nullopt;
    }
    Share(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  return NamedEvent(fd, std::move(path));
}

NamedEvent::NamedEvent(NamedEvent&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
  }
  return *this;
}

NamedEvent::~NamedEvent() { Close(); }

bool NamedEvent::IsSet() const {
  char state = 0;
  return m_fd >= 0 && ::pread(m_fd, &state, 1, 0) == 1 && state == '1';
}

void NamedEvent::Set() {
  if (m_fd < 0) Throw(EBADF, "set closed event");
  WriteState(m_fd, '1');
}

void NamedEvent::Close() {
  if (m_fd < 0) return;
  int fd = std::exchange(m_fd, -1);
  try {
    Guard guard(m_path);
    if (NobodyElseHolds(fd)) RemoveIfSame(fd, m_path);
  } catch (...) {
    // The handle goes away regardless; a file left behind is stale and reads as no event.
  }
  ::close(fd);
}

}  // namespace orv::platform
