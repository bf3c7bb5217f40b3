#pragma once
// A window picture drawn only where it has colour, and, when `sharp`, texel for pixel. The window is
// redrawn whole on every frame, and under a software rasteriser every pixel a picture covers costs
// its sampling and blending, even where the picture is empty (half of the frame picture is), and
// linear filtering costs a third more than a plain read.
//
// The picture comes from an Image item (`picture`, kept invisible), so it is loaded and cached as
// every other picture is; the cut comes from the cell map written beside it at build time (`cells`,
// see ArtCellMap). Without a map, the whole picture is drawn. A sharp picture asks its Image for a
// copy scaled to the pixels it covers on the screen (smoothly, once) and draws that copy's texels one
// to a pixel without filtering; until the copy fits (an Image keeps the picture's proportions, so a
// copy may miss the size by a pixel), and wherever the picture is turned or is drawn at another scale
// than its window's, it is drawn filtered as an Image is. Only still pictures are sharp:
// one that moves or scales would show its pixels step.
#include <QPointer>
#include <QQuickItem>
#include <QSGTextureProvider>
#include <QUrl>
#include <optional>

#include "app/views/ArtCellMap.h"

namespace orv::launcher::views {

class ArtCells : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(QQuickItem* picture READ Picture WRITE SetPicture NOTIFY pictureChanged)
  Q_PROPERTY(QUrl cells READ Cells WRITE SetCells NOTIFY cellsChanged)
  Q_PROPERTY(bool sharp READ Sharp WRITE SetSharp NOTIFY sharpChanged)

 public:
  explicit ArtCells(QQuickItem* parent = nullptr);

  QQuickItem* Picture() const { return m_picture; }
  void SetPicture(QQuickItem* picture);
  QUrl Cells() const { return m_cells; }
  void SetCells(const QUrl& cells);
  bool Sharp() const { return m_sharp; }
  void SetSharp(bool sharp);

  // The map in use; nullopt when none could be read.
  const std::optional<ArtCellMap>& Map() const { return m_map; }
  // Whether the last frame drew the picture texel for pixel.
  bool DrawnSharp() const { return m_drawnSharp; }

 signals:
  void pictureChanged();
  void cellsChanged();
  void sharpChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& now, const QRectF& before) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void updatePolish() override;

 private:
  // The item's extent in the window's device pixels, rounded; empty when it is turned or not shown.
  QSize DeviceSize() const;
  void Relayout();

  QPointer<QQuickItem> m_picture;
  QUrl m_cells;
  std::optional<ArtCellMap> m_map;
  bool m_sharp = false;
  bool m_layoutDirty = true;
  bool m_drawnSharp = false;
  QSize m_requested;  // the size last asked of the picture
  QSize m_laidOutTexels;  // render thread only
  QPointer<QSGTextureProvider> m_provider;  // render thread only
  QMetaObject::Connection m_windowWidth, m_windowHeight, m_windowScreen;
};

}  // namespace orv::launcher::views
