#pragma once
// The embers' motion, apart from any drawing so it runs without a display: 90 particles spawned in
// three zones of the 1536 x 1024 stage, rising, swaying and fading, each replaced at the end of its life.
// Time stamps are 100-nanosecond ticks of a monotonic clock; steps are capped at 30 per second.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace orv::launcher::views {

class EmberSimulation {
 public:
  struct Ember {
    double X = 0;      // centre, stage units
    double Y = 0;      // centre, stage units, y down
    double VX = 0;     // drift, units per second (the sway comes on top)
    double VY = 0;     // units per second, negative is up
    double Age = 0;    // seconds since spawned
    double Life = 0;   // age at which it is replaced
    double Size = 0;   // radius at birth
    double Phase = 0;  // sway phase, radians
  };

  // How one ember is drawn: brush set, brightness level 1..15 and the circle.
  struct Sprite {
    int Set = 0;
    int Level = 0;
    double X = 0;
    double Y = 0;
    double Radius = 0;
  };

  struct Zone {
    double X, Y, Width, Height, BonusVX;
  };

  static constexpr int kCount = 90;
  static constexpr std::int64_t kTicksPerSecond = 10'000'000;
  static constexpr std::int64_t kMinFrameTicks = 333'333;  // one thirtieth of a second
  static constexpr double kFirstStep = 1.0 / 30.0;
  static constexpr double kMaxStep = 0.1;
  static constexpr std::array<Zone, 3> kZones{{
      {260, 830, 900, 60, 0},    // the band along the bottom
      {1100, 40, 360, 90, 25},   // top right, drifting right
      {1080, 600, 260, 200, 0},  // right side
  }};

  // `draw` gives uniform doubles in [0, 1); by default a generator seeded unpredictably. Every ember
  // is spawned as an initial spawn, in index order.
  explicit EmberSimulation(std::function<double()> draw = {});

  // Gives `ember` fresh values; an initial spawn starts it somewhere in its life.
  void Spawn(Ember& ember, bool initial);

  // One frame at time stamp `t`: false, without a step, when less than a thirtieth of a second passed
  // since the last step; otherwise steps (1/30 s after a reset, else the elapsed time capped at 0.1 s)
  // and returns true.
  bool Advance(std::int64_t t);

  // Moves every ember by `dt` seconds, respawning those whose life ended.
  void Step(double dt);

  // Forgets the last step's time, so the next Advance steps 1/30 s at once.
  void ResetClock() { m_lastFrame = 0; }
  std::int64_t LastFrame() const { return m_lastFrame; }

  // How ember `index` is drawn; none while it is too faint to see.
  static std::optional<Sprite> SpriteOf(const Ember& ember, int index);

  const std::array<Ember, kCount>& Embers() const { return m_embers; }
  std::array<Ember, kCount>& Embers() { return m_embers; }

 private:
  std::array<Ember, kCount> m_embers{};
  std::function<double()> m_draw;
  std::int64_t m_lastFrame = 0;
};

// The frame clock behind the ember layer's time stamps: a steady clock counted in whole frames of the
// display (the nearest frame since its first reading), in 100-nanosecond ticks, never 0. Frames that
// arrive with the jitter of a real 60 Hz display read exactly one frame apart, so the 1/30 s cap lets
// every second frame step, as the display's own timing gives; a late frame counts the frames it missed.
class FrameClock {
 public:
  explicit FrameClock(double hz = 60) { SetRate(hz); }

  // The display's refresh rate; a rate of 0 or less (unknown) is taken as 60. Readings stay monotonic
  // across a change.
  void SetRate(double hz);

  // The time stamp of a frame at `steadyNs` nanoseconds of the steady clock.
  std::int64_t Ticks(std::int64_t steadyNs);

 private:
  double m_hz = 60;
  std::optional<std::int64_t> m_origin;
  std::int64_t m_frame = 0;
  std::int64_t m_base = 1;  // the reading at the origin
  std::int64_t m_last = 1;
};

}  // namespace orv::launcher::views
