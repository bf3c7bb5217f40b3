#pragma once
// A process looked up by its id, held through a pidfd, so that waiting on it can never mix it up with
// a later process that is given the same id.
#include <chrono>
#include <optional>

namespace orv::platform {

class ProcessHandle {
 public:
  // The process with this id; none when no such process exists. An id of 0 or below is refused
  // (EINVAL) rather than read as a process group. Other failures throw std::system_error.
  static std::optional<ProcessHandle> Open(int id);

  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ~ProcessHandle();

  int Id() const { return m_id; }
  // True once the process has ended (an ended process that its parent has not reaped included).
  bool HasExited() const;
  // Waits at most `timeout` for the process to end; true when it has ended.
  bool WaitForExit(std::chrono::milliseconds timeout) const;

 private:
  ProcessHandle(int id, int fd) : m_id(id), m_fd(fd) {}
  int m_id = 0;
  int m_fd = -1;
};

}  // namespace orv::platform
