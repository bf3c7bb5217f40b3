// A whole update from nginx on loopback (HTTPS, the build's development certificate), end to end:
// UpdateEngine::FetchPointer, Check and Update of a fresh install to a release of equal-sized plain
// objects made with ChannelBuilder and written to nginx's root, against curl fetching the same objects
// four at a time (xargs -P4: four processes, each with one connection fetching a quarter of the
// objects in turn) followed by sha256sum over the result. openssl dgst stands in for sha256sum in a
// second tool row, since sha256sum is much the slower hash here.
//
// The launcher runs in a child process of its own (this program started with --engine), so that its
// peak resident memory (VmHWM at the end of the run) is the launcher's alone and not that of the
// release built in memory here. The peak must not grow with the size of the release, so the run is
// repeated at several sizes (the same number of files, larger objects) and the largest peaks of the
// smallest and the largest release compared: at most 1 MiB apart.
//
// A release of many small files (ORV_BENCH_SMALL_FILES, 8 KiB on average) runs first, against curl +
// sha256sum and a flush of each file (goal: at least 0.9 x); it is left out of the memory comparison.
//
// Sizes: ORV_BENCH_UPDATE_SIZES (268435456 1073741824 2147483648), ORV_BENCH_UPDATE_FILES (500),
// ORV_BENCH_SMALL_FILES (5000; 0 for none), ORV_BENCH_ROUNDS (3), ORV_BENCH_NGINX_WORKERS (4).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "bench/support/Bench.h"
#include "bench/support/Nginx.h"
#include "core/InstallLayout.h"
#include "core/LauncherConfig.h"
#include "core/net/HttpClient.h"
#include "core/net/ObjectDownloader.h"
#include "core/protocol/ObjectKeys.h"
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

// What one launcher run reports back.
struct EngineRun {
  double Seconds = 0;
  std::int64_t PeakBytes = 0;
  std::int64_t StartBytes = 0;  // resident before the first request
};

// The child: one check and update of a fresh install, as the application does it, with the product's
// limits. Writes "seconds peak start" to `resultFile`.
void Engine(const std::string& baseUrl, const fs::path& publicKeyFile, const fs::path& root, const fs::path& resultFile,
            std::int64_t expectedFiles) {
  LauncherConfig config;
  config.Mirrors = {baseUrl};
  config.Channel = kChannel;
  config.PublicKeyPem = orv::tests::ReadFile(publicKeyFile);
  config.TargetPlatform = GamePlatform::Linux;
  auto http = std::make_shared<net::HttpClient>(net::HttpClientSettings{LauncherConfig::UserAgent(), Nginx::CaFile()});
  update::UpdateEngine engine(config, InstallLayout(config.GameFolder, root), http);

  const std::int64_t startBytes = ResidentBytes();
  const std::int64_t start = NowNs();
  const auto pointer = engine.FetchPointer({});
  const auto check = engine.Check(pointer, update::VerifyMode::Fast, {});
  Require(static_cast<std::int64_t>(check.Verify.Missing.size()) == expectedFiles, "the check did not find every file missing");
  engine.Update(check, {});
  const double seconds = Seconds(NowNs() - start);
  const std::int64_t peak = PeakResidentBytes();

  Require(engine.Check(pointer, update::VerifyMode::Fast, {}).UpToDate(), "the install is not up to date after the update");
  orv::tests::WriteFile(resultFile, Fixed(seconds, 6) + " " + std::to_string(peak) + " " + std::to_string(startBytes));
}

EngineRun RunEngine(const std::string& baseUrl, const fs::path& publicKeyFile, const fs::path& root,
                    const fs::path& resultFile, std::int64_t files) {
  fs::remove(resultFile);
  std::vector<std::string> args{"--engine", baseUrl, publicKeyFile.string(), root.string(), resultFile.string(),
                                std::to_string(files)};
  fs::path program = fs::read_symlink("/proc/self/exe");
  // For profiling the launcher alone: the child runs under this command (e.g. "strace -c -f -o FILE").
  if (const char* wrap = std::getenv("ORV_BENCH_ENGINE_WRAPPER"); wrap && *wrap) {
    std::string line = std::string(wrap) + " " + ShellQuote(program.string());
    for (const auto& a : args) line += " " + ShellQuote(a);
    args = {"-c", line};
    program = "/bin/sh";
  }
  auto child = orv::platform::ChildProcess::Start(program, args, {});
  while (!child.WaitForExit(std::chrono::hours(1))) {
  }
  Require(child.ExitCode() == 0, "the launcher run failed");
  EngineRun run;
  std::istringstream(orv::tests::ReadFile(resultFile)) >> run.Seconds >> run.PeakBytes >> run.StartBytes;
  Require(run.Seconds > 0, "the launcher run reported nothing");
  return run;
}

struct SizeResult {
  std::int64_t Bytes = 0;
  std::int64_t PeakBytes = 0;  // the largest of the rounds
  double OverSha256sum = 0;    // tools/launcher wall, medians
  double OverOpenssl = 0;
  double OverDurable = 0;      // against the tools with each file flushed
};

// Publishes a release of `bytes` in `count` files into `www`; returns the objects' paths on the mirror.
std::vector<std::string> Publish(const orv::tests::ChannelKey& key, const fs::path& www, std::int64_t bytes,
                                 std::int64_t count) {
  std::vector<ChannelBuilder::File> files;
  unsigned i = 0;
  for (std::int64_t size : SplitSizes(bytes, count, 3)) {
    files.push_back({"data/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin",
                     Bytes(static_cast<std::size_t>(size), static_cast<unsigned>(bytes >> 20) * 1000 + i)});
    ++i;
  }
  ChannelBuilder builder(key, kChannel);
  const auto& build = builder.AddGame(GamePlatform::Linux, "1.0", files, ChannelBuilder::Encoding::Raw);
  files.clear();
  files.shrink_to_fit();
  std::vector<std::string> objects;
  for (const auto& file : *build.Manifest.Files) objects.push_back(protocol::ObjectKeys::For(file.Sha256, file.Enc));
  fs::remove_all(www);
  fs::create_directories(www);
  ChannelBuilder::WriteTo(builder.Publish(), www);
  return objects;
}

SizeResult RunSize(const orv::tests::TempDir& work, const Nginx& nginx, const orv::tests::ChannelKey& key, const fs::path& keyFile,
                   std::int64_t bytes, std::int64_t count, int rounds) {
  const fs::path www = work / "www";
  const std::vector<std::string> objects = Publish(key, www, bytes, count);
  std::vector<fs::path> served;
  for (const auto& o : objects) served.push_back(www / o);
  ReadAll(served);

  const fs::path urls = work / "urls";
  {
    std::ofstream out(urls);
    for (const auto& o : objects) out << nginx.BaseUrl() << o << "\n";
  }
  const std::int64_t perCurl = (count + net::ObjectDownloader::Parallelism - 1) / net::ObjectDownloader::Parallelism;
  const fs::path curlDir = work / "curl";
  const std::string inCurlDir = "cd " + ShellQuote(curlDir.string()) + " && ";
  const std::string curl = inCurlDir + "xargs -P " + std::to_string(net::ObjectDownloader::Parallelism) + " -n " +
                           std::to_string(perCurl) + " curl -sS --fail --cacert " + ShellQuote(Nginx::CaFile()) +
                           " --remote-name-all < " + ShellQuote(urls.string());

  const fs::path root = work / "install";
  // Each file made durable, as the launcher makes every object before the journal names it: 16 sync
  // processes at once, each flushing its share of the files one after another.
  const std::int64_t perSync = (count + 15) / 16;
  const std::string flush = inCurlDir + "printf '%s\\0' * | xargs -0 -P 16 -n " + std::to_string(perSync) + " sync --";
  std::vector<double> launcher, fetch, sha256sum, openssl, flushed;
  std::int64_t peak = 0, lowestPeak = 0, start = 0;
  for (int r = 0; r < rounds; ++r) {
    fs::remove_all(root);
    const EngineRun run = RunEngine(nginx.BaseUrl(), keyFile, root, work / "engine-result", count);
    launcher.push_back(run.Seconds);
    peak = std::max(peak, run.PeakBytes);
    lowestPeak = r == 0 ? run.PeakBytes : std::min(lowestPeak, run.PeakBytes);
    start = std::max(start, run.StartBytes);
    fs::remove_all(root);

    fs::remove_all(curlDir);
    fs::create_directories(curlDir);
    fetch.push_back(RunShell(curl));
    sha256sum.push_back(RunShell(inCurlDir + "sha256sum -- * >/dev/null"));
    openssl.push_back(RunShell(inCurlDir + "openssl dgst -sha256 -- * >/dev/null"));
    flushed.push_back(RunShell(flush));
    fs::remove_all(curlDir);
  }
  std::vector<double> withSha256sum, withOpenssl, durable;
  for (int r = 0; r < rounds; ++r) {
    withSha256sum.push_back(fetch[r] + sha256sum[r]);
    durable.push_back(fetch[r] + sha256sum[r] + flushed[r]);
    withOpenssl.push_back(fetch[r] + openssl[r]);
  }

  const double l = SpreadOf(launcher).Median;
  const std::string curlRow = "curl -P4 -n " + std::to_string(perCurl);
  std::cout << "  " << Mib(bytes) << " in " << count << " files:\n"
            << Row("launcher: pointer, check, update", Wall(launcher), Rate(bytes, launcher))
            << Row(curlRow + " + sha256sum", Wall(withSha256sum),
                   "tools/launcher wall " + Fixed(SpreadOf(withSha256sum).Median / l, 2))
            << Row(curlRow + " + sha256sum + flushes", Wall(durable),
                   "each file flushed, 16 at once: tools/launcher " + Fixed(SpreadOf(durable).Median / l, 2))
            << Row(curlRow + " + openssl dgst", Wall(withOpenssl),
                   "tools/launcher wall " + Fixed(SpreadOf(withOpenssl).Median / l, 2))
            << Row(curlRow + " alone", Wall(fetch), "tools/launcher wall " + Fixed(SpreadOf(fetch).Median / l, 2))
            << Row("launcher peak resident memory", Mib(peak) + " (lowest " + Mib(lowestPeak) + ")",
                   Mib(start) + " before the first request")
            << std::flush;
  return {bytes, peak, SpreadOf(withSha256sum).Median / l, SpreadOf(withOpenssl).Median / l,
          SpreadOf(durable).Median / l};
}

void Run() {
  const std::vector<std::int64_t> sizes = EnvInts("ORV_BENCH_UPDATE_SIZES", {268435456, 1073741824, 2147483648});
  const std::int64_t count = EnvInt("ORV_BENCH_UPDATE_FILES", 500);
  const int workers = static_cast<int>(EnvInt("ORV_BENCH_NGINX_WORKERS", 4));
  const int rounds = Rounds(3);
  std::cout << "update: fresh install from nginx on loopback (HTTPS, " << workers << " workers), " << rounds
            << " rounds (median, range)" << std::endl;

  orv::tests::TempDir work;
  const auto key = orv::tests::ChannelKey::Generate();
  const fs::path keyFile = work / "channel-public.pem";
  orv::tests::WriteFile(keyFile, key.PublicKeyPem());
  fs::create_directories(work / "www");
  Nginx nginx(work / "nginx", work / "www", workers);

  // Many small files: what a file costs beyond its bytes (requests, flushes, renames, stats).
  const std::int64_t smallFiles = EnvInt("ORV_BENCH_SMALL_FILES", 5000);
  if (smallFiles > 0) {
    const SizeResult small = RunSize(work, nginx, key, keyFile, smallFiles * 8192, smallFiles, rounds);
    std::cout << "  goal: " << smallFiles
              << " files of 8 KiB on average at least 0.9 x curl + sha256sum + a flush of each file: "
              << (small.OverDurable >= 0.9 ? "met" : "MISSED") << " (" << Fixed(small.OverDurable, 2) << ")" << std::endl;
  }

  std::vector<SizeResult> results;
  for (std::int64_t bytes : sizes) {
    if (bytes <= 0) continue;  // "0": the small files only
    results.push_back(RunSize(work, nginx, key, keyFile, bytes, count, rounds));
    std::cout << "  goal: at least as fast as curl + openssl dgst: " << (results.back().OverOpenssl >= 1.0 ? "met" : "MISSED")
              << " (" << Fixed(results.back().OverOpenssl, 2) << ")" << std::endl;
  }

  if (results.size() >= 2) {
    const auto [small, large] = std::minmax_element(results.begin(), results.end(),
                                                    [](const SizeResult& a, const SizeResult& b) { return a.Bytes < b.Bytes; });
    const std::int64_t grown = large->PeakBytes - small->PeakBytes;
    // Larger objects must not leave more memory resident: every buffer is of a fixed size, so what is
    // left is allocator noise between runs.
    const bool flat = grown <= 1024 * 1024;
    std::cout << "  goal: peak memory does not grow with the release (" << Mib(small->Bytes) << " -> " << Mib(large->Bytes)
              << "): " << (flat ? "met" : "MISSED") << " (" << Mib(small->PeakBytes) << " -> " << Mib(large->PeakBytes)
              << ", " << (grown >= 0 ? "+" : "") << Fixed(static_cast<double>(grown) / (1024.0 * 1024.0), 2)
              << " MiB; the bound is +1 MiB)" << std::endl;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--engine")
    return Main([&] { Engine(argv[2], argv[3], argv[4], argv[5], std::stoll(argv[6])); });
  return Main(Run);
}
