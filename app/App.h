#pragma once
// The application object's services that the rest of the application calls: the command-line value
// of a switch, ending the application, and hiding or showing the main window.
#include <optional>
#include <string>

class QWindow;

namespace orv::launcher {

class App {
 public:
  // The argument directly after the first argument of Program::Args equal to `name`; none when `name`
  // does not occur or is the last argument.
  static std::optional<std::string> Arg(const std::string& name);

  // Closes every window without a chance to cancel and ends the main loop with exit code 0. Nothing
  // when no application object runs.
  static void Shutdown();

  // False hides the main window; true shows it and brings it to the front. Nothing without one.
  static void SetMainWindowVisible(bool visible);

  // The window SetMainWindowVisible works on (the main window registers itself when created).
  static void SetMainWindow(QWindow* window);
  static QWindow* MainWindow();
};

}  // namespace orv::launcher
