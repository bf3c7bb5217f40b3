#pragma once
// The process's entry: what this process is (a version query, an uninstaller, a second start, a
// hand-over, a preview or an ordinary start) and the command line it keeps for the application.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::launcher {

class App;

class Program {
 public:
  // The command-line arguments as main received them, without the executable's own path. Set once by
  // Main before the toolkit starts.
  static std::vector<std::string> Args;

  // The title of the main window, which a second start asks to come to the front.
  static constexpr const char* MainWindowTitle = "Orvandel";

  // The whole life of the process; `exe` is the executable's full path as main read it at its start
  // (a later self-update gives the running image another name). Returns the exit code.
  static int Main(const std::vector<std::string>& args, const std::filesystem::path& exe);

  // The running executable's full path (the system's record of the image, else argv[0] made absolute).
  static std::filesystem::path ExecutablePath(const char* argv0);

  // The application object, configured: window class "OrvandelLauncher", Qt's own messages from
  // warning up on stderr, and the window art and the test of OpenGL (GLX on X11) started in the
  // background.
  static std::unique_ptr<App> BuildUiApp(const std::filesystem::path& exe);

  // Before the first window: waits for the test of OpenGL that BuildUiApp started, and when OpenGL
  // cannot start has the windows drawn by the software renderer. Without that test, does nothing.
  static void ChooseRenderer();

  // Logs what escapes to the top of any thread as ERROR "unhandled" with the exception's full text,
  // then ends the process as the runtime does. (Coroutines started without awaiting go through
  // services::Detach, which logs "unobserved task" and carries on.)
  static void InstallExceptionObservers();

  // Whether `name` is one of `args` (exact, case-sensitive).
  static bool Has(const std::vector<std::string>& args, std::string_view name);
  // The argument directly after the first `name`; none when `name` is absent or last.
  static std::optional<std::string> Value(const std::vector<std::string>& args, std::string_view name);
  // The picture a render preview writes. A "--render-preview" without a path after it is no preview:
  // the start is an ordinary one, single-instance check included.
  static std::optional<std::string> PreviewPath(const std::vector<std::string>& args);
};

}  // namespace orv::launcher
