/*
 * Builds the launcher's start-up state and takes it down again. Program::Main constructs the App,
 * calls OnFrameworkInitializationCompleted once and then runs the event loop. That call resolves
 * an install location, derives the layout from it, and hands both on to the view model and then
 * the window. An ordinary start goes on in OnWindowOpened once the window reports itself open,
 * while a preview fills in sample data and renders a picture instead. The static window functions
 * share one process-wide slot, so callers need no App pointer.
 */
#include "app/App.h"

#include <QMetaEnum>
#include <QPointer>
#include <QWindow>
#include <cctype>
#include <charconv>

#include "app/Program.h"
#include "app/services/Detach.h"
#include "app/services/Installer.h"
#include "app/services/Shell.h"
#include "app/viewmodels/MainViewModel.h"
#include "app/viewmodels/SettingsViewModel.h"
#include "app/views/MainWindow.h"
#include "app/views/QmlTypes.h"
#include "core/Cancellation.h"
#include "core/InstallLayout.h"
#include "core/InstallLocator.h"
#include "core/LauncherConfig.h"
#include "core/Log.h"
#include "core/WindowsInstallRegistry.h"
#include "core/settings/PlayerPrefs.h"
#include "core/update/SelfUpdater.h"
#include "platform/AsciiCase.h"

namespace orv::launcher {

namespace fs = std::filesystem;

namespace {

// QPointer turns null when the window is destroyed, so a late caller finds no window instead of a
// dangling pointer. The slot does not own the window.
QPointer<QWindow>& MainWindowSlot() {
  static QPointer<QWindow> window;
  return window;
}

// Returns a view into the caller's characters, empty when they are all whitespace. The casts
// matter because std::isspace is undefined for negative char values.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

App::App(int& argc, char** argv, fs::path exe)
    : QApplication(argc, argv), m_exe(std::move(exe)), m_finishCancel(std::make_unique<core::CancellationSource>()) {}

// Cancelling comes before joining, or the join could last as long as the background wait. A thread
// that never started is not joinable and is skipped. The window goes before the view model because
// it was given a raw pointer to it.
App::~App() {
  m_finishCancel->Cancel();
  if (m_finisher.joinable()) m_finisher.join();
  m_window.reset();
  m_viewModel.reset();
}

std::optional<std::string> App::Arg(const std::string& name) { return Program::Value(Program::Args, name); }

core::InstallLocation App::PreviewLocation(const fs::path& exeDir, bool missing) {
  core::InstallLocation location;
  location.Kind = core::InstallFind::Found;
  location.Root = exeDir;
  if (missing) location.MissingDir = fs::path(PreviewMissingFolder);
  return location;
}

viewmodels::Stage App::PreviewStage(const std::optional<std::string>& state) {
  constexpr auto fallback = viewmodels::Stage::Downloading;
  // The value stays in a string of its own: the view below must not outlive it.
  const std::string value = state.value_or("Downloading");
  const std::string_view text = Trim(value);
  const QMetaEnum stages = QMetaEnum::fromType<viewmodels::Stage>();
  std::string_view digits = text;
  // std::from_chars accepts a minus sign but no plus sign, so "+2" is parsed as "2".
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The whole text has to be a number: "3x" stops early and an overflowing value sets an error, so
  // both go on to the name search, match nothing and end at the fallback.
  if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) {
    // A number the screen has no state for shows the default sample.
    return stages.valueToKey(number) != nullptr ? static_cast<viewmodels::Stage>(number) : fallback;
  }
  for (int i = 0; i < stages.keyCount(); ++i) {
    if (platform::EqualsIgnoreAsciiCase(text, stages.key(i))) return static_cast<viewmodels::Stage>(stages.value(i));
  }
  return fallback;
}

std::string App::StartLine(const fs::path& exe, const core::InstallLocation& location) {
  std::string line = "launcher " + core::LauncherConfig::LauncherVersion().ToString() + " at " + exe.string() +
                     ": install " + core::ToString(location.Kind) + " " + location.Root.string();
  if (location.MissingDir) line += " (missing: " + location.MissingDir->string() + ")";
  return line;
}

void App::OnFrameworkInitializationCompleted() {
  const fs::path exeDir = m_exe.parent_path();
  const std::optional<std::string> preview = Program::PreviewPath(Program::Args);

  core::InstallLocation location;
  if (preview) {
    location = PreviewLocation(exeDir, Program::Has(Program::Args, "--missing"));
  } else {
    core::WindowsInstallRegistry registry;
    location = core::InstallLocator::Resolve(registry, exeDir, core::InstallLayout::DefaultRoot());
  }
  const core::LauncherConfig& config = core::LauncherConfig::Default();
  // The root is made absolute and its dots are folded by text alone, so "/a/b/../c" becomes "/a/c"
  // without the folder having to exist.
  const core::InstallLayout layout(config.GameFolder, fs::absolute(location.Root).lexically_normal());

  if (!location.NeedsInstall()) {
    core::Log::Init(layout.Logs());
    // A failed registration is logged as a warning and start-up continues. The last argument lets
    // an adopted install get its shortcuts when the desktop one is absent.
    if (!preview) services::Installer::EnsureRegistered(layout.Root(), m_exe, location.Kind == core::InstallFind::Adopted);
  }
  core::Log::Write("INFO", StartLine(m_exe, location));
  if (!preview) core::settings::PlayerPrefs::MigrateLegacy(config.PrefsKey);

  m_viewModel = std::make_unique<viewmodels::MainViewModel>(config, layout, m_exe, location.NeedsInstall(),
                                                             location.MissingDir);
  views::RegisterQmlTypes();
  // The view compiles while the test of OpenGL may still run.
  auto engine = views::MainWindow::MakeEngine();
  // Has to run before the window is made, because Qt Quick fixes its graphics API when the first
  // scene graph starts.
  Program::ChooseRenderer();
  m_window = std::make_unique<views::MainWindow>(m_viewModel.get(), std::move(engine));

  if (!preview) {
    // Connected before show() below, so the first opening cannot be missed.
    connect(m_window.get(), &views::MainWindow::opened, this, &App::OnWindowOpened);
  } else {
    m_viewModel->FillPreview(PreviewStage(Arg("--state")));
    m_viewModel->SetSettingsOpen(Program::Has(Program::Args, "--settings"));
    if (m_viewModel->SettingsOpen()) m_viewModel->Settings()->Reload();
    if (const auto tab = Arg("--tab")) m_viewModel->Settings()->SelectTabCommand()->execute(QString::fromStdString(*tab));
    m_window->RenderPreviewAndExit(QString::fromStdString(*preview));
  }
  m_window->show();
}

void App::OnWindowOpened() {
  // Hiding and showing the window again (the self-update's rollback) opens it again: nothing to do.
  if (m_openedOnce) return;
  // Set before the work starts: assigning to m_finisher while it still holds a joinable thread
  // would terminate the process.
  m_openedOnce = true;
  core::update::SelfUpdater::ReportStarted(Program::Args);
  // The thread gets its own copies of the arguments, path and token, so it touches no App member
  // while the window is in use.
  m_finisher = std::thread([args = Program::Args, exe = m_exe, token = m_finishCancel->Token()] {
    core::update::SelfUpdater::FinishAfterUpdate(args, exe, core::update::SelfUpdater::PreviousLauncherWait, token);
  });
  services::Detach(m_viewModel->StartAsync());
}

void App::Shutdown() {
  if (QCoreApplication::instance() == nullptr) return;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    for (QWindow* w : QGuiApplication::topLevelWindows()) w->destroy();
  }
  // Makes exec() return in Program::Main, which then destroys the App and so joins the background
  // thread.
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
