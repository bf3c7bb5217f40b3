#pragma once
// Waiting in tests for something that another process brings about: polls a condition until it holds
// or a generous deadline passes, so that a slow machine delays a test but never fails it.
#include <chrono>
#include <thread>

namespace orv::tests {

template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace orv::tests
