#pragma once
// The rising embers over the main window's stage: an item of the stage's size that steps the ember
// simulation on the display's frames (at most 30 times a second) and draws each ember as one
// small textured square cut from a sheet of the glowing discs of every brush, so a frame costs 90
// sprites rather than a stage-sized picture. It takes no input. `paused` (set by the window while it
// is minimised or the game runs) stops the frames; a paused layer keeps showing where the embers are.
#include <QBrush>
#include <QImage>
#include <QQuickItem>
#include <array>
#include <cstdint>
#include <functional>

#include "app/views/EmberSimulation.h"

class QTimer;

namespace orv::launcher::views {

class EmberLayer : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(bool paused READ Paused WRITE SetPaused NOTIFY pausedChanged)
  Q_PROPERTY(qint64 steps READ Steps NOTIFY stepped)

 public:
  // `clock` gives the frame time stamps in 100-nanosecond ticks (never 0); `draw` the uniform draws of
  // the simulation. Both default to the product's: the display's frame clock (FrameClock) and an
  // unpredictable seed.
  explicit EmberLayer(QQuickItem* parent = nullptr);
  EmberLayer(std::function<std::int64_t()> clock, std::function<double()> draw, QQuickItem* parent = nullptr);
  ~EmberLayer() override;

  bool Paused() const { return m_paused; }
  void SetPaused(bool paused);

  // Steps taken since the layer was made.
  qint64 Steps() const { return m_steps; }

  // One animation frame at time stamp `t`.
  void Tick(std::int64_t t);

  const EmberSimulation& Simulation() const { return m_simulation; }
  bool FrameRequested() const { return m_frameRequested; }

  // Side of one disc of the sprite sheet, in pixels.
  static constexpr int kCell = 32;
  // The sprite sheet: 16 columns (brightness levels 0 to 15) by 6 rows (brush sets), each cell one
  // disc filled with its brush, reaching the cell's edges.
  const QImage& Sheet() const { return m_sheet; }

 signals:
  void pausedChanged();
  void stepped();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 private:
  void RequestFrame();

  EmberSimulation m_simulation;
  std::function<std::int64_t()> m_clock;
  // 6 sets (by ember index) of 16 brightness levels, built once; drawn once into the sheet.
  std::array<std::array<QBrush, 16>, 6> m_brushes;
  QImage m_sheet;
  // Calls Tick once a display frame while a frame is requested.
  QTimer* m_frames;
  bool m_attached = false;
  bool m_paused = false;
  bool m_frameRequested = false;
  qint64 m_steps = 0;
};

}  // namespace orv::launcher::views
