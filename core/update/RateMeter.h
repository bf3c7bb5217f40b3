#pragma once
// The download rate shown during an update: bytes are sampled in windows of at least half a second and
// smoothed exponentially, so that reading the rate with every chunk is cheap.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace orv::launcher::core::update {

class RateMeter {
 public:
  using Clock = std::chrono::steady_clock;
  RateMeter();
  // A clock function for tests; the product uses the steady clock.
  explicit RateMeter(std::function<Clock::time_point()> now);

  // Counts bytes received (negative for a withdrawn part file).
  void Add(std::int64_t bytes);
  // The smoothed rate, never below 0.
  double BytesPerSecond() const;

 private:
  std::function<Clock::time_point()> m_now;
  Clock::time_point m_start;
  mutable std::mutex m_mutex;
  std::int64_t m_windowBytes = 0;
  double m_windowStart = 0;
  double m_rate = 0;
};

}  // namespace orv::launcher::core::update
