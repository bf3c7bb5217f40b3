#include "app/views/EmberLayer.h"

#include <QPainter>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QSGGeometryNode>
#include <QSGTextureMaterial>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>

namespace orv::launcher::views {

namespace {

constexpr int kLevels = 16;
constexpr int kSets = 6;
constexpr int kVerticesPerEmber = 6;  // two triangles

// The layer's one scene-graph node: every ember's square in one geometry over one texture, the
// sheet, so the renderer draws the whole layer in one call.
class EmberNode : public QSGGeometryNode {
 public:
  explicit EmberNode(QSGTexture* sheet)
      : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), EmberSimulation::kCount * kVerticesPerEmber),
        m_sheet(sheet) {
    m_geometry.setDrawingMode(QSGGeometry::DrawTriangles);
    setGeometry(&m_geometry);
    m_material.setTexture(sheet);
    m_material.setFiltering(QSGTexture::Linear);
    m_material.setMipmapFiltering(QSGTexture::Linear);
    m_material.setFlag(QSGMaterial::Blending, true);
    setMaterial(&m_material);
  }
  QSGGeometry::TexturedPoint2D* Vertices() { return m_geometry.vertexDataAsTexturedPoint2D(); }
  QRectF Cell(int set, int level) const {
    // The sheet may sit inside a larger texture.
    const QRectF sub = m_sheet->normalizedTextureSubRect();
    const double w = sub.width() / kLevels, h = sub.height() / kSets;
    return {sub.x() + level * w, sub.y() + set * h, w, h};
  }

 private:
  QSGGeometry m_geometry;
  QSGTextureMaterial m_material;
  std::unique_ptr<QSGTexture> m_sheet;
};

}  // namespace

EmberLayer::EmberLayer(QQuickItem* parent) : EmberLayer({}, {}, parent) {}

EmberLayer::EmberLayer(std::function<std::int64_t()> clock, std::function<double()> draw, QQuickItem* parent)
    : QQuickItem(parent),
      m_simulation(std::move(draw)),
      m_clock(std::move(clock)),
      m_frames(new QTimer(this)) {
  // A frame's callback comes from a timer at the display's frame period rather than from a running
  // animation: while any animation runs, Qt draws every frame of the display, and the layer changes
  // the picture only on every second one. Only a step (update()) makes the window draw again.
  m_frames->setTimerType(Qt::PreciseTimer);
  m_frames->setInterval(16);
  connect(m_frames, &QTimer::timeout, this, [this] { Tick(m_clock()); });
  if (!m_clock) {
    // The display's frames, read off the steady clock; the rate is the window's screen's once the
    // layer is in a window.
    auto frames = std::make_shared<FrameClock>();
    m_clock = [frames] {
      return frames->Ticks(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
    };
    connect(this, &QQuickItem::windowChanged, this, [this, frames](QQuickWindow* w) {
      if (w == nullptr || w->screen() == nullptr) return;
      const double hz = w->screen()->refreshRate() > 0 ? w->screen()->refreshRate() : 60;
      frames->SetRate(hz);
      m_frames->setInterval(std::max(1, static_cast<int>(1000 / hz)));
    });
  }
  setFlag(ItemHasContents, true);
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptHoverEvents(false);
  setAcceptTouchEvents(false);
  setEnabled(false);  // never takes part in hit testing: presses reach what lies beneath

  m_sheet = QImage(kLevels * kCell, kSets * kCell, QImage::Format_ARGB32_Premultiplied);
  m_sheet.fill(Qt::transparent);
  QPainter painter(&m_sheet);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  for (int k = 0; k < kSets; ++k) {
    for (int l = 0; l < kLevels; ++l) {
      // Centred in the drawn circle and reaching its edge at 1; the level's opacity is in the stops.
      QRadialGradient g(0.5, 0.5, 0.5);
      g.setCoordinateMode(QGradient::ObjectMode);
      const double opacity = l / 15.0;
      auto stop = [opacity](int a, int r, int gr, int b) { return QColor(r, gr, b, qRound(a * opacity)); };
      g.setColorAt(0.0, stop(255, 255, 230 - 20 * k, 150 - 20 * k));
      g.setColorAt(0.35, stop(200, 255, 120 - 10 * k, 20));
      g.setColorAt(1.0, stop(0, 255, 60, 0));
      QBrush& brush = m_brushes[static_cast<size_t>(k)][static_cast<size_t>(l)];
      brush = QBrush(g);
      painter.setBrush(brush);
      painter.drawEllipse(QRectF(l * kCell, k * kCell, kCell, kCell));
    }
  }
}

EmberLayer::~EmberLayer() = default;

void EmberLayer::SetPaused(bool paused) {
  if (paused == m_paused) return;
  m_paused = paused;
  m_simulation.ResetClock();
  emit pausedChanged();
  if (m_paused) {
    // The outstanding callback would do nothing: none comes.
    m_frames->stop();
    m_frameRequested = false;
  }
  RequestFrame();
}

void EmberLayer::RequestFrame() {
  if (!m_attached || m_paused || m_frameRequested || window() == nullptr) return;
  m_frameRequested = true;
  if (!m_frames->isActive()) m_frames->start();
}

void EmberLayer::Tick(std::int64_t t) {
  m_frameRequested = false;
  if (!m_attached || m_paused) {
    m_frames->stop();
    return;
  }
  if (!m_simulation.Advance(t)) {
    RequestFrame();
    return;
  }
  ++m_steps;
  emit stepped();
  update();
  RequestFrame();
}

QSGNode* EmberLayer::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<EmberNode*>(old);
  if (node == nullptr) {
    QSGTexture* sheet = window()->createTextureFromImage(m_sheet, QQuickWindow::TextureHasMipmaps);
    if (sheet == nullptr) return nullptr;
    node = new EmberNode(sheet);
  }
  QSGGeometry::TexturedPoint2D* v = node->Vertices();
  const auto& embers = m_simulation.Embers();
  for (int i = 0; i < EmberSimulation::kCount; ++i, v += kVerticesPerEmber) {
    const auto sprite = EmberSimulation::SpriteOf(embers[static_cast<size_t>(i)], i);
    if (!sprite) {
      // Too faint: a square of no size draws nothing.
      for (int j = 0; j < kVerticesPerEmber; ++j) v[j].set(0, 0, 0, 0);
      continue;
    }
    const QRectF cell = node->Cell(sprite->Set, sprite->Level);
    const auto x0 = static_cast<float>(sprite->X - sprite->Radius), x1 = static_cast<float>(sprite->X + sprite->Radius);
    const auto y0 = static_cast<float>(sprite->Y - sprite->Radius), y1 = static_cast<float>(sprite->Y + sprite->Radius);
    const auto u0 = static_cast<float>(cell.left()), u1 = static_cast<float>(cell.right());
    const auto t0 = static_cast<float>(cell.top()), t1 = static_cast<float>(cell.bottom());
    v[0].set(x0, y0, u0, t0);
    v[1].set(x1, y0, u1, t0);
    v[2].set(x0, y1, u0, t1);
    v[3].set(x1, y0, u1, t0);
    v[4].set(x1, y1, u1, t1);
    v[5].set(x0, y1, u0, t1);
  }
  node->markDirty(QSGNode::DirtyGeometry);
  return node;
}

void EmberLayer::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change != ItemSceneChange) return;
  if (value.window != nullptr) {
    m_attached = true;
    RequestFrame();
  } else {
    m_attached = false;
    m_frameRequested = false;
    m_frames->stop();
  }
}

}  // namespace orv::launcher::views
