#pragma once
// The launcher's application object: the start-up that turns the command line and the machine's state
// into an install layout, a started log, a current registration, the main view model and the main
// window (or, for a render preview, sample data and one picture); and the services the rest of the
// application calls: the command-line value of a switch, ending the application, and hiding or
// showing the main window.
#include <QApplication>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/viewmodels/Stage.h"
#include "core/InstallLocation.h"

class QWindow;

namespace orv::launcher::core {
class CancellationSource;
}
namespace orv::launcher::viewmodels {
class MainViewModel;
}
namespace orv::launcher::views {
class MainWindow;
}

namespace orv::launcher {

class App : public QApplication {
  Q_OBJECT

 public:
  // The preview's sample install folder, shown with "--missing".
  static constexpr const char* PreviewMissingFolder = "D:\\Games\\Orvandel";

  // `exe`: the executable's full path as main read it.
  App(int& argc, char** argv, std::filesystem::path exe);
  ~App() override;

  // Runs once, after the toolkit is up and before the main loop starts: the install, the log, the
  // registration, the main view model and the main window (shown here; the main loop then runs it).
  void OnFrameworkInitializationCompleted();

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

  // The preview's install: found in the executable's folder, with the sample missing folder when
  // asked for.
  static core::InstallLocation PreviewLocation(const std::filesystem::path& exeDir, bool missing);
  // The stage a preview shows for "--state": a member name ignoring case, or a number; Downloading
  // for anything else and when absent.
  static viewmodels::Stage PreviewStage(const std::optional<std::string>& state);
  // The start-up line: "launcher <version> at <exe>: install <kind> <root>[ (missing: <folder>)]".
  static std::string StartLine(const std::filesystem::path& exe, const core::InstallLocation& location);

 private:
  // The first time the main window opens: the hand-over's report and clean-up, then the start sequence.
  void OnWindowOpened();

  std::filesystem::path m_exe;
  std::unique_ptr<viewmodels::MainViewModel> m_viewModel;
  std::unique_ptr<views::MainWindow> m_window;
  bool m_openedOnce = false;
  // Waits in the background for the launcher named by "--updated-from" to end, then clears the
  // leftovers; cancelled and joined when the application ends.
  std::unique_ptr<core::CancellationSource> m_finishCancel;
  std::thread m_finisher;
};

}  // namespace orv::launcher
