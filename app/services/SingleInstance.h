#pragma once
// One launcher per user session: the session-wide mutex "Local\OrvandelLauncher", held from the moment
// this process gets it until the guard is disposed or the process ends (the kernel frees the lock of a
// process that dies, which is the abandoned mutex the next waiter simply takes).
#include <atomic>
#include <thread>

#include "platform/NamedMutex.h"

namespace orv::launcher::services {

class SingleInstance {
 public:
  static constexpr const char* MutexName = "Local\\OrvandelLauncher";

  // Opens the mutex and takes it when nobody holds it. Failures to open it propagate.
  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // This process holds the mutex (set by the background thread once it gets it).
  bool Owned() const { return m_owned.load(); }

  // When not owned: a background thread named "single-instance" waits for the mutex without a time-out
  // and takes it once the holder lets go. Nothing when owned, already waiting or disposed.
  void AcquireWhenFree();

  // Closes the handle, which frees the mutex when held and ends a background wait without owning it.
  void Dispose();

 private:
  platform::NamedMutex m_mutex;
  std::atomic<bool> m_owned;
  std::thread m_waiter;
  bool m_disposed = false;
};

}  // namespace orv::launcher::services
