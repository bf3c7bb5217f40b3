#pragma once
// The real views laid out in the test's own process: the main window (MainScreen.qml with the settings
// panel) over a real main view model, shown on the test's X server, measured through its items in
// stage units.
#include <QImage>
#include <QQuickItem>
#include <QRectF>
#include <QString>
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

  // Waits for the next frame, so that positioners (rows, columns) have placed what changed.
  void Settle() {
    int frames = 0;
    const auto connection = QObject::connect(m_window.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    m_window->update();
    EXPECT_TRUE(ProcessEventsUntil([&] { return frames > 0; }));
    QObject::disconnect(connection);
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
