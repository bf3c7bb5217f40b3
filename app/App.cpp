#include "app/App.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <algorithm>

#include "app/Program.h"
#include "app/services/Shell.h"

namespace orv::launcher {

namespace {
QPointer<QWindow>& MainWindowSlot() {
  static QPointer<QWindow> window;
  return window;
}
}  // namespace

std::vector<std::string> Program::Args;

std::optional<std::string> App::Arg(const std::string& name) {
  const auto& args = Program::Args;
  const auto it = std::find(args.begin(), args.end(), name);
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return *(it + 1);
}

void App::Shutdown() {
  if (QCoreApplication::instance() == nullptr) return;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    for (QWindow* w : QGuiApplication::topLevelWindows()) w->destroy();
  }
  QCoreApplication::exit(0);
}

void App::SetMainWindowVisible(bool visible) {
  QWindow* w = MainWindowSlot();
  if (w == nullptr) return;
  if (!visible) {
    w->hide();
    return;
  }
  services::Shell::BringToFront(w);
}

void App::SetMainWindow(QWindow* window) { MainWindowSlot() = window; }

QWindow* App::MainWindow() { return MainWindowSlot(); }

}  // namespace orv::launcher
