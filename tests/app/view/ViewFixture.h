#pragma once
// The real views laid out in the test's own process: the main window (MainScreen.qml with the settings
// panel) over a real main view model, shown on the test's X server, measured through its items in
// stage units.
#include <QImage>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

#include "app/views/MainWindow.h"
#include "app/views/QmlTypes.h"
#include "tests/app/MainViewModelFixture.h"

namespace orv::launcher::tests {

class ViewFixture : public MainViewModelFixture {
 protected:
  ~ViewFixture() override {
    m_window.reset();
    m_vm.reset();
  }

  // The window over a view model filled with the render preview's sample screen for `stage`.
  void Open(Stage stage, bool needsInstall = false, std::optional<fs::path> missing = std::nullopt) {
    m_vm = Make(needsInstall, std::move(missing));
    m_vm->FillPreview(stage);
    OpenWindow();
  }

  // The window over `vm` as it is.
  void OpenWindow() {
    views::RegisterQmlTypes();
    m_window = std::make_unique<views::MainWindow>(m_vm.get());
    ASSERT_NE(m_window->rootObject(), nullptr);
    m_window->show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return m_window->isExposed(); }));
  }

  // Waits for a frame that began after this call, so that layouts and positioners (laid out in the
  // polish before a frame's synchronisation) have placed what changed. A frame already under way when
  // the change was made swaps without it, so only a swap after a synchronisation seen here counts.
  // Both signals come from the render thread.
  void Settle() {
    struct Seen {
      std::atomic<bool> synced = false;
      std::atomic<int> frames = 0;
    };
    // Shared with the slots: the render thread may still be in one as they are disconnected.
    const auto seen = std::make_shared<Seen>();
    const auto sync = QObject::connect(m_window.get(), &QQuickWindow::beforeSynchronizing, m_window.get(),
                                       [seen] { seen->synced = true; }, Qt::DirectConnection);
    const auto swap = QObject::connect(m_window.get(), &QQuickWindow::frameSwapped, m_window.get(),
                                       [seen] { if (seen->synced) ++seen->frames; }, Qt::DirectConnection);
    m_window->update();
    EXPECT_TRUE(ProcessEventsUntil([&] { return seen->frames > 0; }));
    QObject::disconnect(sync);
    QObject::disconnect(swap);
  }

  QQuickItem* Stage() const { return Find("Stage"); }

  QQuickItem* Find(const char* name) const {
    auto* item = m_window->rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name));
    EXPECT_NE(item, nullptr) << name;
    return item;
  }

  // The item's own rectangle on the stage, as laid out (a hover's passing scale left aside).
  QRectF OnStage(const QQuickItem* item) const {
    return item->parentItem()->mapRectToItem(Stage(), QRectF(item->position(), item->size()));
  }

  // The whole window as it is on screen now (for looking at a case).
  QImage Picture() const { return m_window->grabWindow(); }

  std::unique_ptr<MainViewModel> m_vm;
  std::unique_ptr<views::MainWindow> m_window;
};

}  // namespace orv::launcher::tests
