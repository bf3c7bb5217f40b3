// A stand-in for a newly swapped-in launcher, started the way a self-update starts one:
// "--updated-from <pid>" and then what to do:
//   report          report in (set the starter's started signal), then stay running
//   report-exit     report in and exit at once with 0
//   exit <code>     exit at once with that code, without reporting
//   hang            stay running without reporting
//   args <file>     write the working folder and every argument to <file>, then exit 0
// Without "--updated-from" it exits with 64. Reporting goes through the launcher's own code. It
// never outlives the test that started it for long: it dies with its parent, and stays at most a
// minute.
#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/update/SelfUpdater.h"

namespace {

namespace SelfUpdater = orv::launcher::core::update::SelfUpdater;

void StayRunning() { std::this_thread::sleep_for(std::chrono::seconds(60)); }

}  // namespace

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3 || args[0] != SelfUpdater::UpdatedFromSwitch) return 64;
  const std::string& mode = args[2];
  if (mode == "report" || mode == "report-exit") {
    SelfUpdater::ReportStarted(args);
    if (mode == "report") StayRunning();
    return 0;
  }
  if (mode == "exit" && args.size() >= 4) return std::atoi(args[3].c_str());
  if (mode == "hang") {
    StayRunning();
    return 0;
  }
  if (mode == "args" && args.size() >= 4) {
    std::string text = std::filesystem::current_path().string() + "\n";
    for (const auto& arg : args) text += arg + '\0';
    const std::string tmp = args[3] + ".part";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << text;
    }
    std::filesystem::rename(tmp, args[3]);
    return 0;
  }
  return 64;
}
