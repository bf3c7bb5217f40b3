// A helper process for the application's process tests. Its first argument says what to do:
//   window <title> <file>   stand in for a running launcher: take the single-instance mutex, build the
//                           application as the launcher does, show a plain window with that title and
//                           its focus socket, write the window's X id to <file> once it is shown, run
//   unhandled <log folder>  start the log and the exception observers, then let a worker thread throw
//   unhandled-other <log folder>  the same with a thrown value that is not an exception object
// Files are written under a temporary name and renamed. It dies with its parent and lives at most two
// minutes.
#include <sys/prctl.h>

#include <QRasterWindow>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/App.h"
#include "app/Program.h"
#include "app/services/FocusServer.h"
#include "app/services/SingleInstance.h"
#include "core/Log.h"

namespace {

using namespace orv::launcher;

void WriteAtomically(const std::string& path, const std::string& content) {
  {
    std::ofstream out(path + ".part", std::ios::binary | std::ios::trunc);
    out << content;
  }
  std::filesystem::rename(path + ".part", path);
}

int Window(const std::string& title, const std::string& file, const char* argv0) {
  services::SingleInstance instance;
  auto app = Program::BuildUiApp(Program::ExecutablePath(argv0));
  QRasterWindow window;
  window.setTitle(QString::fromStdString(title));
  window.resize(480, 320);
  services::FocusServer server(&window, window.title());
  window.show();
  QTimer ready;
  QObject::connect(&ready, &QTimer::timeout, [&] {
    if (!window.isExposed()) return;
    ready.stop();
    WriteAtomically(file, std::to_string(window.winId()));
  });
  ready.start(10);
  QTimer::singleShot(std::chrono::minutes(2), app.get(), &QCoreApplication::quit);
  return app->exec();
}

}  // namespace

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc < 3) return 64;
  const std::string mode = argv[1];
  if (mode == "window" && argc == 4) return Window(argv[2], argv[3], argv[0]);
  if ((mode == "unhandled" || mode == "unhandled-other") && argc == 3) {
    core::Log::Init(argv[2]);
    Program::InstallExceptionObservers();
    std::thread worker([&] {
      if (mode == "unhandled") throw std::runtime_error("worker failed");
      throw 42;
    });
    worker.join();
    return 0;
  }
  return 64;
}
