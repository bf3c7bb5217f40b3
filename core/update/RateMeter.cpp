/*
 * Add folds each finished window into the rate that BytesPerSecond reads under the same mutex.
 */
#include "core/update/RateMeter.h"

namespace orv::launcher::core::update {

RateMeter::RateMeter() : RateMeter([] { return Clock::now(); }) {}

// m_start calls m_now, so m_now must stay declared before it.
RateMeter::RateMeter(std::function<Clock::time_point()> now) : m_now(std::move(now)), m_start(m_now()) {}

void RateMeter::Add(std::int64_t bytes) {
  std::lock_guard lock(m_mutex);
  m_windowBytes += bytes;
  double now = std::chrono::duration<double>(m_now() - m_start).count();
  double dt = now - m_windowStart;
  if (dt < 0.5) return;
  double sample = static_cast<double>(m_windowBytes) / dt;
  // A zero rate takes the sample whole; otherwise 100 and a sample of 200 give 130.
  m_rate = m_rate == 0 ? sample : 0.7 * m_rate + 0.3 * sample;
  m_windowBytes = 0;
  m_windowStart = now;
}

double RateMeter::BytesPerSecond() const {
  std::lock_guard lock(m_mutex);
  // Withdrawn bytes can drive the smoothed rate negative.
  return m_rate > 0 ? m_rate : 0;
}

}  // namespace orv::launcher::core::update
