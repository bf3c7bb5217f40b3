/*
 * Wraps two pidfd system calls and a poll loop that waits on a descriptor up to a fixed deadline.
 */
#include "platform/Pidfd.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

namespace orv::platform {

int PidfdOpen(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int PidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // Bounded so that the deadline cannot overflow; a wait of decades is a wait without end anyway.
  timeout = std::clamp(timeout, std::chrono::milliseconds(0), std::chrono::milliseconds(std::chrono::hours(24 * 365 * 50)));
  // Fixed once, so that a signal interrupting poll does not start the full wait again.
  auto deadline = Clock::now() + timeout;
  while (true) {
    // Rounded up: with 0.4 ms left, poll gets 1 ms instead of spinning on 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
    if (rc > 0) return true;
    if (rc == 0) {
      // One poll covers at most INT_MAX ms (about 24.8 days), so a longer wait takes several
      // rounds.
      if (Clock::now() >= deadline) return false;
    } else if (errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "wait for process");
    }
  }
}

}  // namespace orv::platform
