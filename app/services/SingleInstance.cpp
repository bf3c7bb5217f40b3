#include "app/services/SingleInstance.h"

#include <pthread.h>

#include <chrono>

namespace orv::launcher::services {

SingleInstance::SingleInstance() : m_mutex(MutexName), m_owned(m_mutex.TryAcquire()) {}

SingleInstance::~SingleInstance() { Dispose(); }

void SingleInstance::AcquireWhenFree() {
  if (m_disposed || Owned() || m_waiter.joinable()) return;
  m_waiter = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "single-instance");
    // The lock belongs to the open handle, not to this thread, so the thread can end once it has it.
    // Wait gives false only when Dispose closed the handle meanwhile.
    if (m_mutex.Wait(std::chrono::milliseconds::max())) m_owned.store(true);
  });
}

void SingleInstance::Dispose() {
  if (m_disposed) return;
  m_disposed = true;
  m_mutex.Close();
  if (m_waiter.joinable()) m_waiter.join();
  m_owned.store(false);
}

}  // namespace orv::launcher::services
