#pragma once
// Process file descriptors: a descriptor that names one process for as long as it is open, so that
// waiting on it or signalling it can never reach a later process given the same id. (The C library's
// own declarations of these calls cannot be linked from C++ on Debian 12, so they are called here.)
#include <chrono>

namespace orv::platform {

// A pidfd (close-on-exec) for process `pid`; -1 with errno set when that fails.
int PidfdOpen(int pid);
// Sends `signal` to the process of `pidfd`; 0, or -1 with errno set.
int PidfdSendSignal(int pidfd, int signal);

// Polls `fd` until it is readable (for a pidfd: the process has ended) or `timeout` has passed,
// resuming after signals. True when readable. Throws std::system_error when poll fails.
bool WaitReadable(int fd, std::chrono::milliseconds timeout);

}  // namespace orv::platform
