/*
 * Wraps the POSIX calls on one descriptor, turning failures into exceptions through ThrowIo with
 * errno and the stored path. An m_fd of -1 means nothing is owned; moving from a handle and Close
 * both set it, so a descriptor is not closed twice.
 */
#include "core/io/FileHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/Errors.h"

namespace orv::launcher::core::io {

FileHandle FileHandle::Open(const std::filesystem::path& path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowIo(errno, "open", path);
  return FileHandle(fd, path);
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this check a self-move would close the descriptor and keep its number.
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (m_fd >= 0) ::close(m_fd);
}

// May return fewer bytes than asked before the end, so callers loop until 0.
std::size_t FileHandle::Read(void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(m_fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) ThrowIo(errno, "read", m_path);
  }
}

void FileHandle::WriteAll(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(m_fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowIo(errno, "write", m_path);
    }
    // A write may be partial: if 4 of 10 bytes are taken, the next call offers the other 6.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void FileHandle::Sync() {
  if (::fsync(m_fd) != 0) ThrowIo(errno, "flush", m_path);
}

// Clears m_fd before checking the result, so the destructor does not close it again after a throw.
void FileHandle::Close() {
  if (m_fd < 0) return;
  // The descriptor is gone after close(2) whatever it answers (EINTR included), so it is not retried.
  int rc = ::close(std::exchange(m_fd, -1));
  if (rc != 0 && errno != EINTR) ThrowIo(errno, "close", m_path);
}

}  // namespace orv::launcher::core::io
