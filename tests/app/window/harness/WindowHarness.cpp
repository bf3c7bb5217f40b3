// The main window and its view model put together as the launcher's start-up does, for the window
// tests to run while the application object does not build the window itself.
//   orv_window_harness --render-preview <png> [--state <stage>] [--missing] [--settings] [--tab <n>]
//   orv_window_harness      (an ordinary start: the install is looked up from the executable's folder,
//                            and the view model starts when the window first opens; nothing registered)
#include <QString>

#include "app/App.h"
#include "app/Program.h"
#include "app/services/Detach.h"
#include "app/viewmodels/MainViewModel.h"
#include "app/views/MainWindow.h"
#include "app/views/QmlTypes.h"
#include "core/InstallLayout.h"
#include "core/InstallLocator.h"
#include "core/LauncherConfig.h"
#include "core/Log.h"
#include "core/WindowsInstallRegistry.h"

using namespace orv::launcher;

int main(int argc, char** argv) {
  const auto exe = Program::ExecutablePath(argc > 0 ? argv[0] : nullptr);
  Program::Args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto png = Program::PreviewPath(Program::Args);
  auto app = Program::BuildUiApp(exe);
  views::RegisterQmlTypes();

  core::InstallLocation location;
  if (png) {
    location = App::PreviewLocation(exe.parent_path(), Program::Has(Program::Args, "--missing"));
  } else {
    core::WindowsInstallRegistry registry;
    location = core::InstallLocator::Resolve(registry, exe.parent_path(), core::InstallLayout::DefaultRoot());
  }
  const core::LauncherConfig& config = core::LauncherConfig::Default();
  const core::InstallLayout layout(config.GameFolder, std::filesystem::absolute(location.Root).lexically_normal());
  if (!png && !location.NeedsInstall()) core::Log::Init(layout.Logs());
  viewmodels::MainViewModel vm(config, layout, exe, location.NeedsInstall(), location.MissingDir);
  views::MainWindow window(&vm);

  if (png) {
    vm.FillPreview(App::PreviewStage(Program::Value(Program::Args, "--state")));
    vm.SetSettingsOpen(Program::Has(Program::Args, "--settings"));
    if (vm.SettingsOpen()) vm.Settings()->Reload();
    if (const auto tab = Program::Value(Program::Args, "--tab"))
      vm.Settings()->SelectTabCommand()->execute(QString::fromStdString(*tab));
    window.RenderPreviewAndExit(QString::fromStdString(*png));
  } else {
    bool started = false;
    QObject::connect(&window, &views::MainWindow::opened, &vm, [&vm, &started] {
      if (std::exchange(started, true)) return;
      services::Detach(vm.StartAsync());
    });
  }
  window.show();
  const int code = app->exec();
  core::Log::Reset();
  return code;
}
