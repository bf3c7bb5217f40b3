#pragma once
// For the lifetime of the object, SafeFs::Retry records its waits instead of sleeping, and a test may
// fail chosen file-system steps of SafeFs (failures a test running as root cannot cause for real).
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/io/SafeFs.h"

namespace orv::tests {

class SafeFsSeam {
 public:
  SafeFsSeam();
  ~SafeFsSeam();
  SafeFsSeam(const SafeFsSeam&) = delete;
  SafeFsSeam& operator=(const SafeFsSeam&) = delete;

  // The waits asked for so far, in milliseconds, in order.
  std::vector<long long> Waits() const;
  // Runs at each wait once it is recorded (for example to clear the cause of a failure).
  void OnWait(std::function<void()> action);
  // Calls `fault` before each step of SafeFs; what it throws is that step's failure.
  void Fail(launcher::core::io::SafeFs::FaultFunction fault);

 private:
  mutable std::mutex m_lock;
  std::vector<long long> m_waits;
  std::function<void()> m_onWait;
  launcher::core::io::SafeFs::SleepFunction m_previousSleep;
  launcher::core::io::SafeFs::FaultFunction m_previousFault;
};

}  // namespace orv::tests
