// One update run (pointer, fast check, update) of an install, as the launcher makes it, in a process of
// its own so that a test can end it at any crash point and then run it again.
//
//   orv_update_driver <install root> <public key PEM file> <extra CA file> <mirror base URL>...
//
// ORV_CRASH_AT="<point>:<n>" ends the process with exit code 86 the n-th time the point is reached;
// ORV_CRASH_COUNTS=<file> writes "<point> <times>" lines at a normal end, so a test can list the points
// a run passes. Exit code 0 after a complete run, 1 after a failure (its text on stderr).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "core/CrashPoints.h"
#include "core/Errors.h"
#include "core/InstallLayout.h"
#include "core/LauncherConfig.h"
#include "core/net/HttpClient.h"
#include "core/update/UpdateEngine.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: orv_update_driver <root> <key.pem> <ca.pem> <mirror>...\n";
    return 2;
  }
  if (const char* at = std::getenv("ORV_CRASH_AT")) {
    std::string setting = at;
    auto colon = setting.rfind(':');
    g_crashPoint = setting.substr(0, colon);
    g_crashAt = std::atol(setting.c_str() + colon + 1);
  }
  CrashPoints::SetHook(&OnPoint);
  try {
    std::ifstream keyFile(argv[2], std::ios::binary);
    std::stringstream key;
    key << keyFile.rdbuf();
    LauncherConfig config;
    config.Channel = "live";
    config.TargetPlatform = GamePlatform::Linux;
    config.PublicKeyPem = key.str();
    for (int i = 4; i < argc; ++i) config.Mirrors.push_back(argv[i]);
    auto http = std::make_shared<net::HttpClient>(net::HttpClientSettings{"OrvandelLauncher/1.0.7", argv[3]});
    update::UpdateEngine engine(config, InstallLayout("Game", argv[1]), http);
    auto check = engine.Check(engine.FetchPointer({}), update::VerifyMode::Fast, {});
    if (!check.UpToDate()) engine.Update(check, {});
  } catch (const std::exception& e) {
    std::cerr << ExceptionText(e) << "\n";
    return 1;
  }
  if (const char* file = std::getenv("ORV_CRASH_COUNTS")) {
    std::ofstream out(file);
    for (const auto& [point, times] : g_counts) out << point << ' ' << times << '\n';
  }
  return 0;
}
