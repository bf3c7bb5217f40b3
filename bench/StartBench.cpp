// Process start to the first channel pointer: a new process (this program started with --pointer)
// makes the launcher's HTTP client as the product does (Http::Create, trusting the system's
// certificates and the build's extra CA) and an UpdateEngine over a fresh install folder, and fetches
// the signed pointer from nginx on loopback (HTTPS, the build's development certificate). The time runs
// from just before the process is spawned to the pointer's return, so it includes starting the
// process, the first TLS handshake with its certificate checks and the signature check. curl fetching
// the same pointer file (a new process, trusting only the development CA) is the reference row. The
// goal is 40 ms at most.
//
// This driver links only the core library; the application adds its own start-up (Qt) before it asks
// for the pointer, which this measures apart from.
//
// Sizes: ORV_BENCH_ROUNDS (5; four times as many starts are made, since each is short).
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/Bench.h"
#include "bench/support/Nginx.h"
#include "core/InstallLayout.h"
#include "core/LauncherConfig.h"
#include "core/net/Http.h"
#include "core/update/UpdateEngine.h"
#include "platform/ChildProcess.h"
#include "tests/support/ChannelBuilder.h"
#include "tests/support/ChannelKey.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace orv::bench;
using namespace orv::launcher::core;
using orv::tests::ChannelBuilder;

namespace {

const std::string kChannel = "live";

// The child: the first pointer of a fresh process. Writes the steady clock at main's start and at the
// pointer's return to `resultFile`.
void FirstPointer(std::int64_t mainStart, const std::string& baseUrl, const fs::path& publicKeyFile, const fs::path& root,
                  const fs::path& resultFile) {
  LauncherConfig config;
  config.Mirrors = {baseUrl};
  config.Channel = kChannel;
  config.PublicKeyPem = orv::tests::ReadFile(publicKeyFile);
  config.TargetPlatform = GamePlatform::Linux;
  update::UpdateEngine engine(config, InstallLayout(config.GameFolder, root), net::Http::Create(LauncherConfig::UserAgent()));
  const auto pointer = engine.FetchPointer({});
  const std::int64_t end = NowNs();
  Require(pointer.Channel == kChannel, "the pointer is not the channel's");
  orv::tests::WriteFile(resultFile, std::to_string(mainStart) + " " + std::to_string(end));
}

struct Start {
  double ToPointer = 0;  // spawn to the pointer
  double InMain = 0;     // main's start to the pointer
};

Start RunChild(const std::string& baseUrl, const fs::path& keyFile, const fs::path& root, const fs::path& resultFile) {
  fs::remove_all(root);
  fs::remove(resultFile);
  const std::int64_t spawned = NowNs();
  auto child = orv::platform::ChildProcess::Start(
      fs::read_symlink("/proc/self/exe"), {"--pointer", baseUrl, keyFile.string(), root.string(), resultFile.string()}, {});
  while (!child.WaitForExit(std::chrono::minutes(1))) {
  }
  Require(child.ExitCode() == 0, "the pointer run failed");
  std::int64_t mainStart = 0, end = 0;
  std::istringstream(orv::tests::ReadFile(resultFile)) >> mainStart >> end;
  Require(end > mainStart && mainStart > spawned, "the pointer run reported nothing");
  return {Seconds(end - spawned), Seconds(end - mainStart)};
}

void Run() {
  const int rounds = Rounds(5) * 4;
  const int workers = static_cast<int>(EnvInt("ORV_BENCH_NGINX_WORKERS", 4));
  std::cout << "start: process start to the first channel pointer from nginx on loopback (HTTPS), " << rounds
            << " starts (median, range)" << std::endl;

  orv::tests::TempDir work;
  const auto key = orv::tests::ChannelKey::Generate();
  const fs::path keyFile = work / "channel-public.pem";
  orv::tests::WriteFile(keyFile, key.PublicKeyPem());
  ChannelBuilder builder(key, kChannel);
  builder.AddGame(GamePlatform::Linux, "1.0", {{"data/a.bin", "a"}}, ChannelBuilder::Encoding::Raw);
  const fs::path www = work / "www";
  ChannelBuilder::WriteTo(builder.Publish(), www);
  Nginx nginx(work / "nginx", www, workers);

  const std::string curl = "curl -sS --fail --cacert " + ShellQuote(Nginx::CaFile()) + " -o /dev/null " +
                           ShellQuote(nginx.BaseUrl() + "channels/" + kChannel + ".json");
  std::vector<double> toPointer, inMain, tool;
  for (int r = 0; r < rounds; ++r) {
    const Start start = RunChild(nginx.BaseUrl(), keyFile, work / "install", work / "result");
    toPointer.push_back(start.ToPointer);
    inMain.push_back(start.InMain);
    tool.push_back(RunShell(curl));
  }

  const double median = SpreadOf(toPointer).Median;
  std::cout << Row("launcher core: spawn to pointer", Wall(toPointer))
            << Row("  of which main() to pointer", Wall(inMain))
            << Row("curl --cacert, the pointer file", Wall(tool), "process start to exit")
            << "  goal: process start to first pointer <= 40 ms: " << (median <= 0.040 ? "met" : "MISSED") << " ("
            << Fixed(median * 1000, 1) << " ms)" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t mainStart = NowNs();
  if (argc == 6 && std::string(argv[1]) == "--pointer")
    return Main([&] { FirstPointer(mainStart, argv[2], argv[3], argv[4], argv[5]); });
  return Main(Run);
}
