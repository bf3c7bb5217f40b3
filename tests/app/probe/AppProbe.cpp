// A helper process for the exception observers' tests. Its first argument says what to do:
//   unhandled <log folder>  start the log and the exception observers, then let a worker thread throw
//   unhandled-other <log folder>  the same with a thrown value that is not an exception object
// It dies with its parent.
#include <sys/prctl.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/Program.h"
#include "core/Log.h"

using namespace orv::launcher;

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc < 3) return 64;
  const std::string mode = argv[1];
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
