// A stand-in for a newly swapped-in launcher, started the way a self-update starts one:
// "--updated-from <pid>" and then what to do:
//   report          report in (set the starter's started signal), then stay running
//   report-exit     report in and exit at once with 0
//   exit <code>     exit at once with that code, without reporting
//   hang            stay running without reporting
//   args <file>     write the working folder and every argument to <file>, then exit 0
// Started with "--updated-from <pid>" alone (the way an install starts its copy), it does what "args"
// does with the file that $ORV_TEST_LAUNCHER_REPORT names, and exits with 64 when that is not set.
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

// The working folder on the first line, then every argument followed by a NUL; written under a
// temporary name and renamed, so a reader that sees the file sees all of it.
void WriteArgs(const std::vector<std::string>& args, const std::string& file) {
  std::string text = std::filesystem::current_path().string() + "\n";
  for (const auto& arg : args) text += arg + '\0';
  const std::string tmp = file + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::filesystem::rename(tmp, file);
}

}  // namespace

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == SelfUpdater::UpdatedFromSwitch) {
    const char* report = std::getenv("ORV_TEST_LAUNCHER_REPORT");
    if (report == nullptr || *report == '\0') return 64;
    WriteArgs(args, report);
    return 0;
  }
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
    WriteArgs(args, args[3]);
    return 0;
  }
  return 64;
}
