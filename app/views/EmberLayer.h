#pragma once
// The rising embers over the main window's stage: a painted item of the stage's size that steps the
// ember simulation once per animation frame of its window (at most 30 times a second) and draws each
// ember as a glowing disc. It takes no input. `paused` (set by the window while it is minimised or the
// game runs) stops the frames; a paused layer keeps showing where the embers are.
#include <QBrush>
#include <QQuickPaintedItem>
#include <array>
#include <cstdint>
#include <functional>

#include "app/views/EmberSimulation.h"

namespace orv::launcher::views {

class EmberLayer : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(bool paused READ Paused WRITE SetPaused NOTIFY pausedChanged)
  Q_PROPERTY(qint64 steps READ Steps NOTIFY stepped)

 public:
  // `clock` gives the frame time stamps in 100-nanosecond ticks (never 0); `draw` the uniform draws of
  // the simulation. Both default to the product's: a monotonic clock and an unpredictable seed.
  explicit EmberLayer(QQuickItem* parent = nullptr);
  EmberLayer(std::function<std::int64_t()> clock, std::function<double()> draw, QQuickItem* parent = nullptr);

  bool Paused() const { return m_paused; }
  void SetPaused(bool paused);

  // Steps taken since the layer was made.
  qint64 Steps() const { return m_steps; }

  // One animation frame at time stamp `t`.
  void Tick(std::int64_t t);

  const EmberSimulation& Simulation() const { return m_simulation; }
  bool FrameRequested() const { return m_frameRequested; }

  void paint(QPainter* painter) override;

 signals:
  void pausedChanged();
  void stepped();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void RequestFrame();

  EmberSimulation m_simulation;
  std::function<std::int64_t()> m_clock;
  // 6 sets (by ember index) of 16 brightness levels, built once.
  std::array<std::array<QBrush, 16>, 6> m_brushes;
  bool m_attached = false;
  bool m_paused = false;
  bool m_frameRequested = false;
  qint64 m_steps = 0;
};

}  // namespace orv::launcher::views
