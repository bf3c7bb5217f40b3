// One update run (pointer, fast check, update) of an install, as the launcher makes it, in a process of
// its own so that a test can end it at any crash point and then run it again.
//
//   orv_update_driver [--crash-at=<point>:<n>] [--counts=<file>] [--check-report=<file>]
//                     <install root> <public key PEM file> <extra CA file> <mirror base URL>...
//
// --crash-at ends the process with exit code 86 the n-th time the point is reached; besides the named
// crash points, the point "fs" is reached just before every file-system step of the file layer.
// --counts writes "<point> <times>" lines at a normal end, so a test can list the points a run passes.
// --check-report writes what the run's check found: "<bytes hashed> <up to date: 0 or 1>". Exit code 0
// after a complete run, 1 after a failure (its text on stderr), 2 for a wrong command line, 3 when the
// run was refused because a game client seemed to run (any process of the machine named like the
// client whose image cannot be read counts, such as another test's client not yet reaped).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include "core/CrashPoints.h"
#include "core/Errors.h"
#include "core/InstallLayout.h"
#include "core/LauncherConfig.h"
#include "core/io/SafeFs.h"
#include "core/net/HttpClient.h"
#include "core/update/UpdateEngine.h"
#include "core/update/UpdateException.h"

using namespace orv::launcher::core;

namespace {

std::string g_crashPoint;
long g_crashAt = 0;
std::mutex g_mutex;
std::map<std::string, long> g_counts;

void OnPoint(std::string_view point) {
  std::lock_guard lock(g_mutex);
  long reached = ++g_counts[std::string(point)];
  if (point == g_crashPoint && reached == g_crashAt) _exit(86);
}

// The value of `--name=value` when `arg` is that option.
bool Option(std::string_view arg, std::string_view name, std::string& value) {
  if (!arg.starts_with(name) || arg.size() <= name.size() || arg[name.size()] != '=') return false;
  value = std::string(arg.substr(name.size() + 1));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string crashAt, countsFile, reportFile;
  int first = 1;
  for (; first < argc && std::string_view(argv[first]).starts_with("--"); ++first) {
    if (!Option(argv[first], "--crash-at", crashAt) && !Option(argv[first], "--counts", countsFile) &&
        !Option(argv[first], "--check-report", reportFile))
      break;
  }
  if (argc - first < 4) {
    std::cerr << "usage: orv_update_driver [--crash-at=P:N] [--counts=F] [--check-report=F] <root> <key.pem> "
                 "<ca.pem> <mirror>...\n";
    return 2;
  }
  if (!crashAt.empty()) {
    auto colon = crashAt.rfind(':');
    g_crashPoint = crashAt.substr(0, colon);
    g_crashAt = std::atol(crashAt.c_str() + colon + 1);
  }
  CrashPoints::SetHook(&OnPoint);
  io::SafeFs::SetFaultForTests([](std::string_view, const std::filesystem::path&) { OnPoint("fs"); });
  try {
    std::ifstream keyFile(argv[first + 1], std::ios::binary);
    std::stringstream key;
    key << keyFile.rdbuf();
    LauncherConfig config;
    config.Channel = "live";
    config.TargetPlatform = GamePlatform::Linux;
    config.PublicKeyPem = key.str();
    for (int i = first + 3; i < argc; ++i) config.Mirrors.push_back(argv[i]);
    auto http =
        std::make_shared<net::HttpClient>(net::HttpClientSettings{"OrvandelLauncher/1.0.7", argv[first + 2]});
    update::UpdateEngine engine(config, InstallLayout("Game", argv[first]), http);
    auto check = engine.Check(engine.FetchPointer({}), update::VerifyMode::Fast, {});
    if (!reportFile.empty())
      std::ofstream(reportFile) << check.Verify.BytesHashed << ' ' << (check.UpToDate() ? 1 : 0) << '\n';
    if (!check.UpToDate()) engine.Update(check, {});
  } catch (const update::UpdateException& e) {
    std::cerr << ExceptionText(e) << "\n";
    return std::string_view(e.what()) == "Close the game before updating." ? 3 : 1;
  } catch (const std::exception& e) {
    std::cerr << ExceptionText(e) << "\n";
    return 1;
  }
  if (!countsFile.empty()) {
    std::ofstream out(countsFile);
    for (const auto& [point, times] : g_counts) out << point << ' ' << times << '\n';
  }
  return 0;
}
