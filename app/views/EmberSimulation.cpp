/*
 * Moves the embers and supplies the time stamps that pace them. Advance decides whether enough
 * time has passed and hands the elapsed seconds to Step, which moves each ember or respawns it;
 * SpriteOf then derives the look from age alone, without changing anything. FrameClock turns
 * steady-clock readings into ticks that suit Advance's threshold.
 */
#include "app/views/EmberSimulation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>

namespace orv::launcher::views {

EmberSimulation::EmberSimulation(std::function<double()> draw) : m_draw(std::move(draw)) {
  if (!m_draw) {
    // Shared because a std::function must be copyable; copies draw from the same engine.
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    m_draw = [engine] { return static_cast<double>((*engine)() >> 11) * 0x1.0p-53; };  // [0, 1)
  }
  for (auto& ember : m_embers) Spawn(ember, true);
}

void EmberSimulation::Spawn(Ember& e, bool initial) {
  const double r = m_draw();
  const Zone& zone = r < 0.62 ? kZones[0] : r < 0.85 ? kZones[1] : kZones[2];
  e.X = zone.X + m_draw() * zone.Width;
  e.Y = zone.Y + m_draw() * zone.Height;
  e.VX = (m_draw() - 0.5) * 30 + zone.BonusVX;
  e.VY = -(m_draw() * 50 + 18);
  e.Life = m_draw() * 4.5 + 2.5;
  // Life must be drawn before this, since the initial age is a share of it.
  e.Age = initial ? m_draw() * e.Life : 0.0;
  const double a = m_draw();
  e.Size = a * m_draw() * 9 + 2;
  e.Phase = m_draw() * 2 * std::numbers::pi;
}

bool EmberSimulation::Advance(std::int64_t t) {
  // A refused frame leaves m_lastFrame alone, so its time counts towards the next step. Zero means
  // no step yet, which is why a time stamp must not be 0.
  if (m_lastFrame != 0 && t - m_lastFrame < kMinFrameTicks) return false;
  const double dt = m_lastFrame == 0
                        ? kFirstStep
                        : std::min(kMaxStep, static_cast<double>(t - m_lastFrame) / kTicksPerSecond);
  m_lastFrame = t;
  Step(dt);
  return true;
}

void EmberSimulation::Step(double dt) {
  for (auto& e : m_embers) {
    e.Age += dt;
    if (e.Age >= e.Life) {
      Spawn(e, false);
      continue;
    }
    e.Phase += 2.2 * dt;
    e.X += (14 * std::sin(e.Phase) + e.VX) * dt;
    e.Y += e.VY * dt;
    e.VY -= 6 * dt;
  }
}

std::optional<EmberSimulation::Sprite> EmberSimulation::SpriteOf(const Ember& e, int index) {
  const double p = e.Age / e.Life;
  // Brightness climbs over the first 15% of life, then falls to nothing. With Life 4 and Age 0.12,
  // p is 0.03, a is 0.2 and the level is 3.
  const double a = p < 0.15 ? p / 0.15 : 1 - (p - 0.15) / 0.85;
  if (a <= 0.01) return std::nullopt;
  // Halves round to even (the default rounding mode).
  const int level = std::clamp(static_cast<int>(std::nearbyint(a * 15)), 1, 15);
  return Sprite{index % 6, level, e.X, e.Y, e.Size * (1 - 0.5 * p)};
}

void FrameClock::SetRate(double hz) {
  const double rate = hz > 0 ? hz : 60;
  if (rate == m_hz) return;
  m_hz = rate;
  // The new rate counts on from the last reading, so time stamps do not jump back.
  m_base = m_last;
  m_origin.reset();
  m_frame = 0;
}

std::int64_t FrameClock::Ticks(std::int64_t steadyNs) {
  if (!m_origin) m_origin = steadyNs;
  const double periodNs = 1e9 / m_hz;
  const auto frame = static_cast<std::int64_t>(std::llround(static_cast<double>(steadyNs - *m_origin) / periodNs));
  m_frame = std::max(m_frame, frame);
  // Whole ticks, so two frames of 60 Hz are never less than 333,333 ticks apart.
  m_last = m_base + static_cast<std::int64_t>(std::floor(static_cast<double>(m_frame) *
                                                         static_cast<double>(EmberSimulation::kTicksPerSecond) / m_hz));
  return m_last;
}

}  // namespace orv::launcher::views
