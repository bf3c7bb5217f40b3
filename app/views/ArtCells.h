#pragma once
// A window picture drawn only where it has colour, and, when `sharp`, texel for pixel. The window is
// redrawn whole on every frame, and under a software rasteriser every pixel a picture covers costs
// its sampling and blending, even where the picture is empty (half of the frame picture is), and
// linear filtering costs a third more than a plain read.
//
// The picture comes from an Image item (`picture`, kept invisible), so it is loaded and cached as
// every other picture is; the cut comes from the cell map written beside it at build time (`cells`,
// see ArtCellMap). Without a map, the whole picture is drawn. A sharp picture publishes the size it
// covers on the screen (`copySize`) for a second Image (`copy`) to load a copy of that size in the
// background, and draws that copy's texels one to a pixel without filtering. Until the copy has come,
// whenever it does not fit (the screen changed, or an Image that kept the picture's proportions missed
// the size by a pixel), and wherever the picture is turned, it is drawn from the full picture,
// filtered, as an Image draws it. Only still pictures are sharp: one that moves or scales would show
// its pixels step.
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
  Q_PROPERTY(QQuickItem* copy READ Copy WRITE SetCopy NOTIFY copyChanged)
  Q_PROPERTY(QSize copySize READ CopySize NOTIFY copySizeChanged)

 public:
  explicit ArtCells(QQuickItem* parent = nullptr);

  QQuickItem* Picture() const { return m_picture; }
  void SetPicture(QQuickItem* picture);
  QUrl Cells() const { return m_cells; }
  void SetCells(const QUrl& cells);
  bool Sharp() const { return m_sharp; }
  void SetSharp(bool sharp);
  QQuickItem* Copy() const { return m_copy; }
  void SetCopy(QQuickItem* copy);
  // The device pixels the item covers while it is sharp and the picture would be scaled down to them;
  // empty otherwise.
  QSize CopySize() const { return m_copySize; }

  // The map in use; nullopt when none could be read.
  const std::optional<ArtCellMap>& Map() const { return m_map; }
  // Whether the last frame drew the picture texel for pixel.
  bool DrawnSharp() const { return m_drawnSharp; }

 signals:
  void pictureChanged();
  void cellsChanged();
  void sharpChanged();
  void copyChanged();
  void copySizeChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& now, const QRectF& before) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void updatePolish() override;

 private:
  // The item's extent in the window's device pixels (empty when it is turned or not shown), and that
  // extent's size rounded.
  QRectF DeviceRect() const;
  QSize DeviceSize() const;
  void Relayout();

  // An item's texture provider, followed on the render thread.
  struct Source {
    QPointer<QSGTextureProvider> provider;
    QSGTexture* Texture(QQuickItem* item, ArtCells* owner);
  };

  QPointer<QQuickItem> m_picture;
  QPointer<QQuickItem> m_copy;
  QUrl m_cells;
  std::optional<ArtCellMap> m_map;
  bool m_sharp = false;
  bool m_layoutDirty = true;
  bool m_drawnSharp = false;
  QSize m_copySize;
  // Render thread only:
  QSize m_laidOutTexels;
  Source m_full, m_scaled;
  QMetaObject::Connection m_windowWidth, m_windowHeight, m_windowScreen;
};

}  // namespace orv::launcher::views
