// The main window and its view model put together as the launcher's start-up does for a render
// preview, for the window tests to run while the application object does not build the window itself:
//   orv_window_harness --render-preview <png> [--state <stage>] [--missing] [--settings] [--tab <n>]
#include <QString>
#include <cstdio>

#include "app/App.h"
#include "app/Program.h"
#include "app/viewmodels/MainViewModel.h"
#include "app/views/MainWindow.h"
#include "app/views/QmlTypes.h"
#include "core/InstallLayout.h"
#include "core/LauncherConfig.h"

using namespace orv::launcher;

int main(int argc, char** argv) {
  const auto exe = Program::ExecutablePath(argc > 0 ? argv[0] : nullptr);
  Program::Args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto png = Program::PreviewPath(Program::Args);
  if (!png) {
    std::fprintf(stderr, "usage: orv_window_harness --render-preview <png> [switches]\n");
    return 2;
  }
  auto app = Program::BuildUiApp(exe);
  views::RegisterQmlTypes();

  const auto location = App::PreviewLocation(exe.parent_path(), Program::Has(Program::Args, "--missing"));
  const core::LauncherConfig& config = core::LauncherConfig::Default();
  const core::InstallLayout layout(config.GameFolder, location.Root);
  viewmodels::MainViewModel vm(config, layout, exe, location.NeedsInstall(), location.MissingDir);
  views::MainWindow window(&vm);

  vm.FillPreview(App::PreviewStage(Program::Value(Program::Args, "--state")));
  vm.SetSettingsOpen(Program::Has(Program::Args, "--settings"));
  if (vm.SettingsOpen()) vm.Settings()->Reload();
  if (const auto tab = Program::Value(Program::Args, "--tab"))
    vm.Settings()->SelectTabCommand()->execute(QString::fromStdString(*tab));
  window.RenderPreviewAndExit(QString::fromStdString(*png));
  window.show();
  return app->exec();
}
