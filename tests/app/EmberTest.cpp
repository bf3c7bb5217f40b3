#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <QQuickWindow>

#include "app/views/EmberLayer.h"
#include "app/views/EmberSimulation.h"

using orv::launcher::views::EmberLayer;
using orv::launcher::views::EmberSimulation;

namespace {

// Draws taken from a list, over and over.
std::function<double()> Script(std::vector<double> draws) {
  auto at = std::make_shared<size_t>(0);
  return [draws = std::move(draws), at] { return draws[(*at)++ % draws.size()]; };
}

constexpr std::int64_t kTick = EmberSimulation::kTicksPerSecond;

}  // namespace

// Each draw goes where it belongs, in order; the first draw picks the zone at its boundaries.
TEST(EmberSimulation, SpawnUsesTheDrawsInOrder) {
  struct Case {
    double r0;
    double x, y, vx;
  };
  const Case cases[] = {
      {0.0, 260 + 450, 830 + 30, 0},     {0.6199, 260 + 450, 830 + 30, 0},  {0.62, 1100 + 180, 40 + 45, 25},
      {0.8499, 1100 + 180, 40 + 45, 25}, {0.85, 1080 + 130, 600 + 100, 0},  {0.9999, 1080 + 130, 600 + 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.r0);
    // zone, x, y, vx, vy, life, age (initial only), size, size, phase
    EmberSimulation sim(Script({c.r0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.25}));
    EmberSimulation::Ember e;
    sim.Spawn(e, true);
    EXPECT_DOUBLE_EQ(e.X, c.x);
    EXPECT_DOUBLE_EQ(e.Y, c.y);
    EXPECT_DOUBLE_EQ(e.VX, c.vx);
    EXPECT_DOUBLE_EQ(e.VY, -43);
    EXPECT_DOUBLE_EQ(e.Life, 4.75);
    EXPECT_DOUBLE_EQ(e.Age, 2.375);
    EXPECT_DOUBLE_EQ(e.Size, 4.25);
    EXPECT_DOUBLE_EQ(e.Phase, std::numbers::pi / 2);
  }
  // A later spawn starts at age 0 and takes no draw for it.
  EmberSimulation sim(Script({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}));
  EmberSimulation::Ember e;
  sim.Spawn(e, false);
  EXPECT_EQ(e.Age, 0.0);
  EXPECT_DOUBLE_EQ(e.Size, 0.7 * 0.8 * 9 + 2);
  EXPECT_DOUBLE_EQ(e.Phase, 0.9 * 2 * std::numbers::pi);
}

// With the product's generator every value lies in its range.
TEST(EmberSimulation, InitialSpawnsStayInTheirRanges) {
  const EmberSimulation sim;
  for (const auto& e : sim.Embers()) {
    const bool inZone = std::any_of(EmberSimulation::kZones.begin(), EmberSimulation::kZones.end(), [&](auto z) {
      return e.X >= z.X && e.X < z.X + z.Width && e.Y >= z.Y && e.Y < z.Y + z.Height;
    });
    EXPECT_TRUE(inZone) << e.X << "," << e.Y;
    EXPECT_GE(e.VX, -15);
    EXPECT_LT(e.VX, 40);
    EXPECT_GT(e.VY, -68);
    EXPECT_LE(e.VY, -18);
    EXPECT_GE(e.Life, 2.5);
    EXPECT_LT(e.Life, 7);
    EXPECT_GE(e.Age, 0);
    EXPECT_LT(e.Age, e.Life);
    EXPECT_GE(e.Size, 2);
    EXPECT_LT(e.Size, 11);
  }
}

TEST(EmberSimulation, StepMovesAgesAndRespawns) {
  EmberSimulation sim(Script({0.3, 0.5, 0.5, 0.5, 0.5, 0.5, 0.1, 0.5, 0.5, 0.25}));
  auto& embers = sim.Embers();
  const auto before = embers[0];
  embers[1].Age = embers[1].Life - 0.05;
  sim.Step(0.1);

  const auto& e = embers[0];
  const double phase = before.Phase + 0.22;
  EXPECT_DOUBLE_EQ(e.Age, before.Age + 0.1);
  EXPECT_DOUBLE_EQ(e.Phase, phase);
  EXPECT_DOUBLE_EQ(e.X, before.X + (14 * std::sin(phase) + before.VX) * 0.1);
  EXPECT_DOUBLE_EQ(e.Y, before.Y + before.VY * 0.1);  // the old velocity
  EXPECT_DOUBLE_EQ(e.VY, before.VY - 0.6);
  // The ember whose life ended is spawned anew, not moved, and invisible on the next draw.
  EXPECT_EQ(embers[1].Age, 0.0);
  EXPECT_FALSE(EmberSimulation::SpriteOf(embers[1], 1));
}

// Frames every 16.7 ms step every other time; a long gap steps 0.1 s; a reset steps 1/30 s.
TEST(EmberSimulation, AdvanceCapsStepsAt30PerSecond) {
  EmberSimulation sim(Script({0.3, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.5, 0.5, 0.25}));
  const std::int64_t start = 5 * kTick;
  int steps = 0;
  for (int frame = 0; frame < 60; ++frame) steps += sim.Advance(start + frame * 166'667) ? 1 : 0;
  EXPECT_EQ(steps, 30);

  auto ageOf = [&] { return sim.Embers()[0].Age; };
  const double age = ageOf();
  const std::int64_t last = sim.LastFrame();
  ASSERT_TRUE(sim.Advance(last + 2 * kTick));
  EXPECT_NEAR(ageOf() - age, 0.1, 1e-12);

  sim.ResetClock();
  const double age2 = ageOf();
  ASSERT_TRUE(sim.Advance(last + 100 * kTick));
  EXPECT_NEAR(ageOf() - age2, 1.0 / 30, 1e-12);
}

TEST(EmberSimulation, SpriteLevelsSetsAndSize) {
  struct Case {
    double p;  // age / life
    int index;
    int set, level;  // level 0: not drawn
  };
  const double halfLevel = 2.5 / 15 * 0.15;  // brightness 2.5 / 15 while fading in
  const Case cases[] = {
      {0.0, 0, 0, 0},    {0.0015, 0, 0, 0}, {0.003, 0, 0, 1},      {0.15, 3, 3, 15},
      {halfLevel, 0, 0, 2}, {0.5, 7, 1, 9},    {0.5, 12, 0, 9},      {0.9999, 5, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p);
    EmberSimulation::Ember e;
    e.Life = 4;
    e.Age = c.p * 4;
    e.Size = 10;
    e.X = 100;
    e.Y = 200;
    const auto s = EmberSimulation::SpriteOf(e, c.index);
    if (c.level == 0) {
      EXPECT_FALSE(s);
      continue;
    }
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Set, c.set);
    EXPECT_EQ(s->Level, c.level);
    EXPECT_DOUBLE_EQ(s->Radius, 10 * (1 - 0.5 * c.p));
    EXPECT_EQ(s->X, 100);
    EXPECT_EQ(s->Y, 200);
  }
}

// Over a long run embers keep being replaced: none drifts further than one life carries it from a zone.
TEST(EmberSimulation, EmbersStayWithinOneLifeOfTheirZones) {
  EmberSimulation sim;
  for (int i = 0; i < 3000; ++i) {
    sim.Step(1.0 / 30);
    for (const auto& e : sim.Embers()) {
      ASSERT_GE(e.X, 260 - 15 * 7 - 13);
      ASSERT_LE(e.X, 1460 + 40 * 7 + 13);
      ASSERT_GE(e.Y, 40 - 68 * 7 - 3 * 49);
      ASSERT_LE(e.Y, 890);
      ASSERT_LT(e.Age, e.Life);
    }
  }
}

// Without a window the layer never asks for frames and a stray frame steps nothing.
TEST(EmberLayer, NeverStepsWhileNotInAWindow) {
  EmberLayer layer([] { return std::int64_t{1}; }, {});
  EXPECT_FALSE(layer.FrameRequested());
  const auto before = layer.Simulation().Embers()[0];
  layer.Tick(10 * kTick);
  layer.SetPaused(true);
  layer.SetPaused(false);
  EXPECT_FALSE(layer.FrameRequested());
  EXPECT_EQ(layer.Steps(), 0);
  EXPECT_EQ(layer.Simulation().Embers()[0].Age, before.Age);
  EXPECT_FALSE(layer.isEnabled());
  EXPECT_EQ(layer.acceptedMouseButtons(), Qt::NoButton);
}

// Frames of a 60 Hz display that arrive up to 4 ms early or late read one frame apart on the frame
// clock, so the layer steps on every second one: 30 steps a second. Read off the raw arrival times,
// half the steps would slip to the third frame.
TEST(FrameClock, StepsThirtyTimesASecondOnAJitteryDisplay) {
  orv::launcher::views::FrameClock clock(60);
  EmberSimulation sim(Script({0.5}));
  int steps = 0;
  std::int64_t last = 0;
  for (int frame = 0; frame < 600; ++frame) {
    const double jitterMs = frame % 3 == 0 ? 4.0 : frame % 3 == 1 ? -3.0 : 0.0;
    const auto ns = static_cast<std::int64_t>((1000.0 + frame * 1000.0 / 60 + jitterMs) * 1e6);
    const std::int64_t t = clock.Ticks(ns);
    ASSERT_GE(t, last);
    ASSERT_NE(t, 0);
    last = t;
    if (sim.Advance(t)) ++steps;
  }
  EXPECT_EQ(steps, 300);
  // A late frame counts the frames it missed; a change of rate keeps the clock going forward.
  const std::int64_t late = clock.Ticks(static_cast<std::int64_t>((1000.0 + 1000 * 1000.0 / 60) * 1e6));
  EXPECT_NEAR(static_cast<double>(late - last), 401.0 * kTick / 60, 1.0);
  clock.SetRate(144);
  EXPECT_GE(clock.Ticks(static_cast<std::int64_t>(30e9)), late);
}

// Paused while its frame is outstanding, the layer asks for a frame again when it resumes.
TEST(EmberLayer, AsksForFramesAgainAfterAPause) {
  QQuickWindow window;
  EmberLayer layer;
  layer.setParentItem(window.contentItem());
  EXPECT_TRUE(layer.FrameRequested());
  layer.SetPaused(true);
  EXPECT_FALSE(layer.FrameRequested());
  layer.SetPaused(false);
  EXPECT_TRUE(layer.FrameRequested());
}
