/*
 * Turns a process id into an owned pidfd and answers whether the process has ended by polling it.
 * A move hands the descriptor over and leaves the source with id 0 and descriptor -1, so each
 * descriptor is closed once.
 */
#include "platform/ProcessHandle.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "platform/Pidfd.h"

namespace orv::platform {

std::optional<ProcessHandle> ProcessHandle::Open(int id) {
  if (id <= 0)
    throw std::system_error(EINVAL, std::generic_category(), "process id " + std::to_string(id));
  int fd = PidfdOpen(id);
  if (fd < 0) {
    // A missing process is an ordinary answer; other errors are thrown.
    if (errno == ESRCH) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "open process " + std::to_string(id));
  }
  return ProcessHandle(id, fd);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : m_id(std::exchange(other.m_id, 0)), m_fd(std::exchange(other.m_fd, -1)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  // Without this check a self-move would close the descriptor it should keep.
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_id = std::exchange(other.m_id, 0);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

ProcessHandle::~ProcessHandle() {
  if (m_fd >= 0) ::close(m_fd);
}

bool ProcessHandle::HasExited() const { return WaitForExit(std::chrono::milliseconds(0)); }

bool ProcessHandle::WaitForExit(std::chrono::milliseconds timeout) const {
  return WaitReadable(m_fd, timeout);
}

}  // namespace orv::platform
