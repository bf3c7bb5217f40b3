/*
 * Swaps SafeFs's sleep and fault hooks for its own and puts the previous ones back on destruction.
 */
#include "tests/support/SafeFsSeam.h"

namespace orv::tests {

namespace SafeFs = launcher::core::io::SafeFs;

SafeFsSeam::SafeFsSeam() {
  m_previousSleep = SafeFs::SetSleepForTests([this](std::chrono::milliseconds delay) {
    std::function<void()> action;
    {
      std::lock_guard lock(m_lock);
      m_waits.push_back(delay.count());
      action = m_onWait;
    }
    // Runs on a copy with the lock released, so the action may itself call Waits or OnWait without
    // a deadlock.
    if (action) action();
  });
  m_previousFault = SafeFs::SetFaultForTests(nullptr);
}

SafeFsSeam::~SafeFsSeam() {
  // The installed hook captures `this`, so it must be replaced before the members go.
  SafeFs::SetSleepForTests(std::move(m_previousSleep));
  SafeFs::SetFaultForTests(std::move(m_previousFault));
}

std::vector<long long> SafeFsSeam::Waits() const {
  std::lock_guard lock(m_lock);
  return m_waits;
}

void SafeFsSeam::OnWait(std::function<void()> action) {
  std::lock_guard lock(m_lock);
  m_onWait = std::move(action);
}

void SafeFsSeam::Fail(SafeFs::FaultFunction fault) { SafeFs::SetFaultForTests(std::move(fault)); }

}  // namespace orv::tests
