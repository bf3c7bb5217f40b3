/*
 * Draws the embers and drives its own frame loop: RequestFrame asks the window for one frame, Tick
 * advances the simulation and asks for the next, and paint draws whatever the simulation holds.
 * The loop stops when the layer is paused or leaves its window; SetPaused and itemChange start it
 * again. RequestFrame does nothing while m_frameRequested is set, so repeated calls do not stack
 * up ticks.
 */
#include "app/views/EmberLayer.h"

#include <QPainter>
#include <QQuickWindow>
#include <QRadialGradient>
#include <chrono>

namespace orv::launcher::views {
namespace {

std::int64_t MonotonicTicks() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  // Offset by one so that the first value is never 0, which means "no step yet".
  return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100 + 1;
}

}  // namespace

EmberLayer::EmberLayer(QQuickItem* parent) : EmberLayer(MonotonicTicks, {}, parent) {}

EmberLayer::EmberLayer(std::function<std::int64_t()> clock, std::function<double()> draw, QQuickItem* parent)
    : QQuickPaintedItem(parent), m_simulation(std::move(draw)), m_clock(std::move(clock)) {
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptHoverEvents(false);
  setAcceptTouchEvents(false);
  setEnabled(false);  // never takes part in hit testing: presses reach what lies beneath
  for (int k = 0; k < 6; ++k) {
    for (int l = 0; l < 16; ++l) {
      // Centred in the drawn circle and reaching its edge at 1; the level's opacity is in the stops.
      QRadialGradient g(0.5, 0.5, 0.5);
      // Coordinates are relative to the painted shape's bounding box, so one brush fits embers of
      // every radius and position.
      g.setCoordinateMode(QGradient::ObjectMode);
      // Level 15 keeps the full alpha of each stop; level 5 turns the centre's 255 into 85.
      const double opacity = l / 15.0;
      auto stop = [opacity](int a, int r, int gr, int b) { return QColor(r, gr, b, qRound(a * opacity)); };
      g.setColorAt(0.0, stop(255, 255, 230 - 20 * k, 150 - 20 * k));
      g.setColorAt(0.35, stop(200, 255, 120 - 10 * k, 20));
      g.setColorAt(1.0, stop(0, 255, 60, 0));
      m_brushes[static_cast<size_t>(k)][static_cast<size_t>(l)] = QBrush(g);
    }
  }
}

void EmberLayer::SetPaused(bool paused) {
  if (paused == m_paused) return;
  m_paused = paused;
  // The first step after a pause is then the fixed 1/30 s, not the paused time capped at 0.1 s.
  m_simulation.ResetClock();
  emit pausedChanged();
  RequestFrame();
}

void EmberLayer::RequestFrame() {
  QQuickWindow* w = window();
  if (!m_attached || m_paused || m_frameRequested || w == nullptr) return;
  m_frameRequested = true;
  connect(
      w, &QQuickWindow::afterAnimating, this, [this] { Tick(m_clock()); }, Qt::SingleShotConnection);
  // Asks for a frame even when nothing else in the scene changes; without one, afterAnimating
  // would not fire and the loop would stall.
  w->update();
}

void EmberLayer::Tick(std::int64_t t) {
  // Cleared before anything else, or the RequestFrame calls below would return at once.
  m_frameRequested = false;
  if (!m_attached || m_paused) return;
  if (!m_simulation.Advance(t)) {
    // Too early for a step, as on every other frame at 60 Hz: nothing is repainted, but the loop
    // must go on.
    RequestFrame();
    return;
  }
  ++m_steps;
  emit stepped();
  update();
  RequestFrame();
}

void EmberLayer::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(Qt::NoPen);
  const auto& embers = m_simulation.Embers();
  for (int i = 0; i < EmberSimulation::kCount; ++i) {
    const auto sprite = EmberSimulation::SpriteOf(embers[static_cast<size_t>(i)], i);
    if (!sprite) continue;
    painter->setBrush(m_brushes[static_cast<size_t>(sprite->Set)][static_cast<size_t>(sprite->Level)]);
    const double r = sprite->Radius;
    painter->drawEllipse(QRectF(sprite->X - r, sprite->Y - r, 2 * r, 2 * r));
  }
}

void EmberLayer::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickPaintedItem::itemChange(change, value);
  if (change != ItemSceneChange) return;
  if (value.window != nullptr) {
    m_attached = true;
    RequestFrame();
  } else {
    m_attached = false;
    m_frameRequested = false;
  }
}

}  // namespace orv::launcher::views
