#pragma once
// A session-wide named mutex ("Local\OrvandelLauncher"): an exclusive flock on the file <name>.lock in
// UserRuntimeDir(). flock belongs to the open file, so two NamedMutex objects conflict even inside one
// process, and the kernel drops the lock of a process that dies: that is the abandoned mutex, which
// the next waiter simply acquires. The lock file itself stays (removing it would race other openers).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

namespace orv::platform {

class NamedMutex {
 public:
  // Opens the lock file, creating it when needed; acquires nothing. Throws std::system_error.
  explicit NamedMutex(std::string_view name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Acquires the mutex when nobody holds it, without waiting. True when this object holds it now.
  bool TryAcquire();
  // Waits until the mutex is acquired, or `timeout` has passed, or Close is called (from any thread;
  // the object must outlive the wait). True when this object holds it.
  bool Wait(std::chrono::milliseconds timeout);
  bool Owned() const;
  // Closes the handle, which frees the mutex when this object held it. Ends a Wait in progress.
  void Close();

 private:
  bool TryAcquireLocked();

  mutable std::mutex m_lock;
  std::condition_variable m_closed;
  int m_fd = -1;
  bool m_owned = false;
};

}  // namespace orv::platform
