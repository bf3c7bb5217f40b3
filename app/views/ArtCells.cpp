#include "app/views/ArtCells.h"

#include <QFile>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTextureMaterial>
#include <algorithm>
#include <cmath>
#include <array>
#include <vector>

namespace orv::launcher::views {

namespace {

// The drawn cells of the picture, all in one geometry, drawn in one call.
class CellsNode : public QSGGeometryNode {
 public:
  CellsNode() : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 0) {
    m_geometry.setDrawingMode(QSGGeometry::DrawTriangles);
    setGeometry(&m_geometry);
    m_material.setFlag(QSGMaterial::Blending, true);
    setMaterial(&m_material);
  }
  void Set(QSGTexture* texture, bool smooth, const std::vector<QSGGeometry::TexturedPoint2D>& vertices) {
    m_texture = texture;
    m_material.setTexture(texture);
    m_material.setFiltering(smooth ? QSGTexture::Linear : QSGTexture::Nearest);
    m_geometry.allocate(static_cast<int>(vertices.size()));
    std::copy(vertices.begin(), vertices.end(), m_geometry.vertexDataAsTexturedPoint2D());
    markDirty(DirtyGeometry | DirtyMaterial);
  }
  QSGTexture* Texture() const { return m_texture; }

 private:
  QSGGeometry m_geometry;
  QSGTextureMaterial m_material;
  QSGTexture* m_texture = nullptr;
};

void AddQuad(std::vector<QSGGeometry::TexturedPoint2D>& out, const QRectF& at, const QRectF& from) {
  const std::array<QSGGeometry::TexturedPoint2D, 4> c{{
      {float(at.left()), float(at.top()), float(from.left()), float(from.top())},
      {float(at.right()), float(at.top()), float(from.right()), float(from.top())},
      {float(at.left()), float(at.bottom()), float(from.left()), float(from.bottom())},
      {float(at.right()), float(at.bottom()), float(from.right()), float(from.bottom())},
  }};
  out.insert(out.end(), {c[0], c[1], c[2], c[1], c[3], c[2]});
}

// The quads of `map`'s drawn cells for the picture drawn over `at` from `sub`, the picture's part of its
// texture: each row's runs of drawn cells become one quad. Every quad's corners are computed from the
// same texel positions as its neighbours', so they meet without a gap or an overlap.
std::vector<QSGGeometry::TexturedPoint2D> Quads(const ArtCellMap& map, const QRectF& at, const QRectF& sub) {
  std::vector<QSGGeometry::TexturedPoint2D> out;
  const double sx = at.width() / map.Width, sy = at.height() / map.Height;
  for (int row = 0; row < map.Rows(); ++row) {
    const int y0 = row * map.Cell, y1 = std::min(map.Height, y0 + map.Cell);
    for (int column = 0; column < map.Columns();) {
      const bool drawn = map.At(column, row);
      int end = column + 1;
      while (end < map.Columns() && map.At(end, row) == drawn) ++end;
      if (drawn) {
        const int x0 = column * map.Cell, x1 = std::min(map.Width, end * map.Cell);
        AddQuad(out, QRectF(QPointF(at.x() + x0 * sx, at.y() + y0 * sy), QPointF(at.x() + x1 * sx, at.y() + y1 * sy)),
                QRectF(QPointF(sub.x() + sub.width() * x0 / map.Width, sub.y() + sub.height() * y0 / map.Height),
                       QPointF(sub.x() + sub.width() * x1 / map.Width, sub.y() + sub.height() * y1 / map.Height)));
      }
      column = end;
    }
  }
  return out;
}

}  // namespace

ArtCells::ArtCells(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
}

void ArtCells::SetPicture(QQuickItem* picture) {
  if (m_picture == picture) return;
  m_picture = picture;
  m_layoutDirty = true;
  update();
  emit pictureChanged();
}

void ArtCells::SetCells(const QUrl& cells) {
  if (m_cells == cells) return;
  m_cells = cells;
  m_map.reset();
  const QString path = cells.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + cells.path() : cells.toLocalFile();
  QFile file(path);
  if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) m_map = ArtCellMap::Decode(file.readAll());
  m_layoutDirty = true;
  update();
  emit cellsChanged();
}

void ArtCells::SetSharp(bool sharp) {
  if (m_sharp == sharp) return;
  m_sharp = sharp;
  Relayout();
  emit sharpChanged();
}

void ArtCells::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickItem::geometryChange(now, before);
  Relayout();
}

void ArtCells::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change != ItemSceneChange) return;
  for (auto* c : {&m_windowWidth, &m_windowHeight, &m_windowScreen}) disconnect(*c);
  if (QQuickWindow* w = value.window) {
    // The stage scales with the window, and the device pixels with the screen.
    m_windowWidth = connect(w, &QWindow::widthChanged, this, &ArtCells::Relayout);
    m_windowHeight = connect(w, &QWindow::heightChanged, this, &ArtCells::Relayout);
    m_windowScreen = connect(w, &QWindow::screenChanged, this, &ArtCells::Relayout);
  }
  Relayout();
}

// Waits for the bindings that follow a change (the stage's scale follows the window's size) before the
// sharp copy's size is worked out.
void ArtCells::Relayout() {
  m_layoutDirty = true;
  polish();
  update();
}

void ArtCells::SetCopy(QQuickItem* copy) {
  if (m_copy == copy) return;
  m_copy = copy;
  Relayout();
  emit copyChanged();
}

void ArtCells::updatePolish() {
  // A sharp copy only ever scales the picture down: upscaled, filtering costs nothing extra to look at.
  QSize want;
  if (m_sharp && m_map) {
    const QSize device = DeviceSize();
    if (!device.isEmpty() && device.width() <= m_map->Width && device.height() <= m_map->Height) want = device;
  }
  if (want != m_copySize) {
    m_copySize = want;
    emit copySizeChanged();
  }
  update();
}

QRectF ArtCells::DeviceRect() const {
  if (window() == nullptr || width() <= 0 || height() <= 0) return {};
  const QPointF o = mapToScene(QPointF(0, 0)), x = mapToScene(QPointF(width(), 0)), y = mapToScene(QPointF(0, height()));
  if (x.y() != o.y() || y.x() != o.x() || x.x() <= o.x() || y.y() <= o.y()) return {};
  const qreal dpr = window()->effectiveDevicePixelRatio();
  return {o * dpr, QPointF(x.x(), y.y()) * dpr};
}

QSize ArtCells::DeviceSize() const {
  const QRectF device = DeviceRect();
  return device.isEmpty() ? QSize() : device.size().toSize();
}

QSGTexture* ArtCells::Source::Texture(QQuickItem* item, ArtCells* owner) {
  QSGTextureProvider* now = item != nullptr && item->isTextureProvider() ? item->textureProvider() : nullptr;
  if (now != provider) {
    if (provider != nullptr) QObject::disconnect(provider, nullptr, owner, nullptr);
    provider = now;
    // The provider tells on the render thread; the item updates on its own.
    if (now != nullptr)
      QObject::connect(now, &QSGTextureProvider::textureChanged, owner, &QQuickItem::update, Qt::QueuedConnection);
  }
  return now != nullptr ? now->texture() : nullptr;
}

QSGNode* ArtCells::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  QSGTexture* full = m_full.Texture(m_picture, this);
  if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
    // The software renderer draws no geometry of our own: the whole picture, as an Image would.
    auto* image = static_cast<QSGImageNode*>(old);
    if (full == nullptr || width() <= 0 || height() <= 0) {
      delete image;
      return nullptr;
    }
    if (image == nullptr) image = window()->createImageNode();
    image->setTexture(full);
    image->setRect(boundingRect());
    image->setSourceRect(QRectF(QPointF(0, 0), full->textureSize()));
    image->setFiltering(m_picture->smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
    return image;
  }
  auto* node = static_cast<CellsNode*>(old);
  QSGTexture* copy = m_scaled.Texture(m_copy, this);
  // Sharp: the copy, once it has the size the item covers now, its texels one to a device pixel and
  // its corner on a pixel's corner (a move of less than half a pixel), so that every pixel's centre
  // falls on a texel's centre.
  const QRectF device = m_sharp && copy != nullptr ? DeviceRect() : QRectF();
  const bool sharp = !device.isEmpty() && copy->textureSize() == device.size().toSize();
  QSGTexture* texture = sharp ? copy : full;
  if (texture == nullptr || width() <= 0 || height() <= 0) {
    delete node;
    m_layoutDirty = true;
    return nullptr;
  }
  if (node == nullptr) node = new CellsNode;
  if (!m_layoutDirty && node->Texture() == texture && texture->textureSize() == m_laidOutTexels) return node;

  const QRectF sub = texture->normalizedTextureSubRect();
  const QSize texels = texture->textureSize();
  QRectF at(0, 0, width(), height());
  if (sharp) {
    const double perX = device.width() / width(), perY = device.height() / height();  // device pixels per unit
    at = QRectF((std::round(device.x()) - device.x()) / perX, (std::round(device.y()) - device.y()) / perY,
                texels.width() / perX, texels.height() / perY);
  }
  // The map is in the picture's own texels; a sharp copy is no smaller than half of it (kRim).
  const bool mapFits = m_map && (sharp ? texels.width() * 2 >= m_map->Width && texels.height() * 2 >= m_map->Height
                                       : texels == QSize(m_map->Width, m_map->Height));
  std::vector<QSGGeometry::TexturedPoint2D> vertices;
  if (mapFits) vertices = Quads(*m_map, at, sub);
  else AddQuad(vertices, at, sub);
  node->Set(texture, !sharp && m_picture != nullptr && m_picture->smooth(), vertices);
  m_drawnSharp = sharp;
  m_laidOutTexels = texels;
  m_layoutDirty = false;
  return node;
}

}  // namespace orv::launcher::views
