#include "app/Program.h"

#include <QFuture>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtConcurrent>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

#include "app/App.h"
#include "app/services/Installer.h"
#include "app/services/NativeBootstrap.h"
#include "app/services/Shell.h"
#include "app/services/SingleInstance.h"
#include "app/views/ArtImageProvider.h"
#include "core/Errors.h"
#include "core/LauncherConfig.h"
#include "core/Log.h"
#include "core/update/SelfUpdater.h"

namespace orv::launcher {

namespace fs = std::filesystem;
namespace SelfUpdater = core::update::SelfUpdater;

std::vector<std::string> Program::Args;

namespace {

constexpr const char* WindowClass = "OrvandelLauncher";

std::terminate_handler g_previousTerminate = nullptr;

[[noreturn]] void OnTerminate() {
  std::exception_ptr error = std::current_exception();
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception&) {
      // logged with its text below
    } catch (...) {
      error = nullptr;  // not an exception object: the line carries no text
    }
  }
  core::Log::Error("unhandled", error);
  // The runtime's own handler says on stderr what was thrown, then aborts.
  if (g_previousTerminate != nullptr) g_previousTerminate();
  std::abort();
}

void QtMessagesToStandardError(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
  std::fprintf(stderr, "%s\n", text.constData());
}

bool OpenGlStarts() {
  QOpenGLContext context;
  return context.create();
}

// Whether OpenGL starts, learnt on the thread pool: loading the GL driver takes as long as making the
// view, and the render thread then finds the driver loaded.
std::optional<QFuture<bool>>& OpenGlProbe() {
  static std::optional<QFuture<bool>> probe;
  return probe;
}

}  // namespace

bool Program::Has(const std::vector<std::string>& args, std::string_view name) {
  return std::find(args.begin(), args.end(), name) != args.end();
}

std::optional<std::string> Program::Value(const std::vector<std::string>& args, std::string_view name) {
  const auto it = std::find(args.begin(), args.end(), name);
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return *(it + 1);
}

std::optional<std::string> Program::PreviewPath(const std::vector<std::string>& args) {
  return Value(args, "--render-preview");
}

fs::path Program::ExecutablePath(const char* argv0) {
  std::error_code ec;
  fs::path image = fs::read_symlink("/proc/self/exe", ec);
  if (ec || image.empty()) image = fs::absolute(argv0 != nullptr ? argv0 : "", ec);
  return image.lexically_normal();
}

void Program::InstallExceptionObservers() {
  std::terminate_handler previous = std::set_terminate(OnTerminate);
  if (previous != OnTerminate) g_previousTerminate = previous;
}

std::unique_ptr<App> Program::BuildUiApp(const fs::path& exe) {
  qInstallMessageHandler(QtMessagesToStandardError);
  // The X11 window class is "<instance>\0<class>": the instance from "-name", the class from the
  // application name. The toolkit keeps argc and argv for the life of the application.
  QCoreApplication::setApplicationName(QString::fromLatin1(WindowClass));
  static std::string arg0, nameSwitch = "-name", instance = WindowClass;
  static std::vector<char*> argv;
  static int argc = 3;
  arg0 = exe.string();
  argv = {arg0.data(), nameSwitch.data(), instance.data(), nullptr};
  QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
  auto app = std::make_unique<App>(argc, argv.data(), exe);
  // Both run on the thread pool while the view model and the view are made; the probe first, as the
  // window waits for it.
  OpenGlProbe() = QtConcurrent::run(OpenGlStarts);
  views::ArtImageProvider::Start();
  return app;
}

void Program::ChooseRenderer() {
  std::optional<QFuture<bool>>& probe = OpenGlProbe();
  if (!probe) return;
  const bool openGl = probe->result();
  probe.reset();
  if (!openGl) {
    qWarning("OpenGL could not start; the window is drawn by the software renderer");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }
}

int Program::Main(const std::vector<std::string>& args, const fs::path& exe) {
  if (Has(args, "--version")) {
    std::printf("%s\n", core::LauncherConfig::LauncherVersion().ToString(3).c_str());
    std::fflush(stdout);
    return 0;
  }
  SelfUpdater::CleanupAfterUpdate(args, exe);

  if (Has(args, "--uninstall")) {
    // The flow refuses while another launcher holds the mutex; this one holds it (when it got it)
    // until the flow ends.
    services::SingleInstance instance;
    const int result = services::Installer::Uninstall(exe, !instance.Owned());
    instance.Dispose();
    return result;
  }

  const bool preview = PreviewPath(args).has_value();
  services::SingleInstance instance;
  if (!instance.Owned() && !preview && !Has(args, SelfUpdater::UpdatedFromSwitch)) {
    services::Shell::FocusExisting(MainWindowTitle);
    instance.Dispose();
    return 0;
  }
  if (!preview) instance.AcquireWhenFree();

  InstallExceptionObservers();
  Args = args;
  try {
    services::NativeBootstrap::Run(exe.parent_path());
  } catch (...) {
    // Without these libraries the toolkit cannot start, so there is no window to say it in.
    const std::string text = core::ExceptionText(std::current_exception());
    core::Log::Error("native bootstrap", std::current_exception());
    std::fprintf(stderr, "Orvandel cannot start: %s\n", text.c_str());
    return 1;
  }

  auto app = BuildUiApp(exe);
  app->OnFrameworkInitializationCompleted();
  const int code = app->exec();
  app.reset();
  instance.Dispose();
  return code;
}

}  // namespace orv::launcher
