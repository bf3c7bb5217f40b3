// Install verification against command-line tools over the same files in the same run, all from the
// page cache, rounds interleaved:
// - Full: Verifier::Run hashing every file of a large install, against sha256sum and openssl dgst
//   (one process each, single-threaded), and openssl four at a time as the parallel reference. The
//   goal is openssl's single-thread rate times Verifier::HashingDegree().
// - Fast: Verifier::Run over an unchanged install of many small files with the stamps of a first full
//   run, against find listing size and last-write time of every file, at each of the install sizes.
//   The goal is at most find's wall time; the process's peak memory during the fast runs is
//   reported too.
//
// Sizes: ORV_BENCH_FULL_BYTES (2 GiB), ORV_BENCH_FULL_FILES (2,000; 0 leaves the full part out),
// ORV_BENCH_FAST_FILES (the file counts of the fast installs: "50000 200000"), ORV_BENCH_ROUNDS (5).
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "bench/support/Bench.h"
#include "core/protocol/InstallState.h"
#include "core/protocol/Manifest.h"
#include "core/update/Verifier.h"
#include "tests/support/ChannelBuilder.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace orv::bench;
using namespace orv::launcher::core;
using update::VerifyMode;

namespace {

struct Install {
  fs::path Game;
  protocol::Manifest Manifest;
  std::vector<fs::path> Paths;
  std::int64_t Bytes = 0;
};

// `count` files of the given sizes in folders of 100 below game/data.
Install MakeInstall(const fs::path& game, const std::vector<std::int64_t>& sizes, unsigned seed) {
  Install install{game, {}, {}, 0};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string relative = "data/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin";
    protocol::ManifestFile file;
    file.Path = relative;
    file.Size = sizes[i];
    file.Stored = sizes[i];
    const std::string content = Bytes(static_cast<std::size_t>(sizes[i]), seed + static_cast<unsigned>(i));
    orv::tests::WriteFile(game / relative, content);
    file.Sha256 = orv::tests::Sha256Hex(content);
    install.Manifest.Files->push_back(file);
    install.Paths.push_back(game / relative);
    install.Bytes += sizes[i];
  }
  return install;
}

double TimeVerify(const Install& install, const protocol::InstallState& state, VerifyMode mode,
                  update::VerifyResult* out = nullptr) {
  const std::int64_t start = NowNs();
  auto result = update::Verifier::Run(install.Game, install.Manifest, state, mode, nullptr, {});
  const double seconds = Seconds(NowNs() - start);
  Require(result.Missing.empty(), "verify found " + std::to_string(result.Missing.size()) + " files missing");
  Require(result.Good.size() == install.Manifest.Files->size(), "verify did not find every file intact");
  if (out) *out = std::move(result);
  return seconds;
}

void Full(const orv::tests::TempDir& work, int rounds) {
  const std::int64_t bytes = EnvInt("ORV_BENCH_FULL_BYTES", 2147483648);
  const std::int64_t count = EnvInt("ORV_BENCH_FULL_FILES", 2000);
  if (count <= 0) return;
  const int degree = update::Verifier::HashingDegree();
  std::cout << "full verification: " << count << " files, " << Mib(bytes) << ", " << rounds
            << " rounds from the page cache (median, range)" << std::endl;

  const Install install = MakeInstall(work / "full", SplitSizes(bytes, count, 1), 1000);
  const fs::path list = work / "full.list";
  WritePathList(list, install.Paths);
  ReadAll(install.Paths);

  const std::string xargs = "xargs -0 -a " + ShellQuote(list.string());
  std::vector<double> verifier, sha256sum, openssl, opensslParallel;
  for (int r = 0; r < rounds; ++r) {
    verifier.push_back(TimeVerify(install, protocol::InstallState{}, VerifyMode::Full));
    sha256sum.push_back(RunShell(xargs + " sha256sum >/dev/null"));
    openssl.push_back(RunShell(xargs + " openssl dgst -sha256 >/dev/null"));
    const std::int64_t perProcess = (count + degree - 1) / degree;
    opensslParallel.push_back(RunShell(xargs + " -P " + std::to_string(degree) + " -n " +
                                       std::to_string(perProcess) + " openssl dgst -sha256 >/dev/null"));
  }

  const double v = static_cast<double>(bytes) / SpreadOf(verifier).Median;
  const double s = static_cast<double>(bytes) / SpreadOf(sha256sum).Median;
  const double o = static_cast<double>(bytes) / SpreadOf(openssl).Median;
  const double p = static_cast<double>(bytes) / SpreadOf(opensslParallel).Median;
  const std::string parallel = "openssl dgst, " + std::to_string(degree) + " at once";
  std::cout << Row("Verifier Full, " + std::to_string(degree) + " threads", Rate(bytes, verifier))
            << Row("sha256sum", Rate(bytes, sha256sum), "launcher/tool " + Fixed(v / s, 2))
            << Row("openssl dgst -sha256", Rate(bytes, openssl), "launcher/tool " + Fixed(v / o, 2))
            << Row(parallel, Rate(bytes, opensslParallel), "launcher/tool " + Fixed(v / p, 2));
  const double goal = o * degree;
  std::cout << "  goal: >= openssl x " << degree << " = " << Fixed(goal / 1e6, 0) << " MB/s: "
            << (v >= goal ? "met" : "MISSED") << " (" << Fixed(v / goal, 2) << " of the goal)" << std::endl;
}

void Fast(const orv::tests::TempDir& work, std::int64_t count, int rounds) {
  std::cout << "fast verification: " << count << " unchanged small files (0.5-8 KiB), " << rounds
            << " rounds (median, range)" << std::endl;

  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::int64_t> size(512, 8192);
  std::vector<std::int64_t> sizes;
  for (std::int64_t i = 0; i < count; ++i) sizes.push_back(size(random));
  Install install = MakeInstall(work / ("fast-" + std::to_string(count)), sizes, 500000);
  install.Paths.clear();  // the bench's own list; the launcher holds only the manifest and the stamps
  install.Paths.shrink_to_fit();

  update::VerifyResult first;
  const double firstSeconds = TimeVerify(install, protocol::InstallState{}, VerifyMode::Full, &first);
  protocol::InstallState state;
  state.Files = std::move(first.Good);

  const std::string find = "find " + ShellQuote(install.Game.string()) + " -type f -printf '%s %T@\\n' >/dev/null";
  const std::int64_t before = ResidentBytes();
  ResetPeakResident();
  std::vector<double> fast, listing;
  for (int r = 0; r < rounds; ++r) {
    update::VerifyResult result;
    fast.push_back(TimeVerify(install, state, VerifyMode::Fast, &result));
    Require(result.BytesHashed == 0, "the fast run hashed files");
    listing.push_back(RunShell(find));
  }
  const std::int64_t peak = PeakResidentBytes();

  const double ratio = SpreadOf(fast).Median / SpreadOf(listing).Median;
  std::cout << Row("first Full run (the stamps)", Fixed(firstSeconds, 3) + " s", "hashed " + Mib(install.Bytes))
            << Row("Verifier Fast", Wall(fast))
            << Row("find -printf '%s %T@'", Wall(listing), "launcher/tool wall " + Fixed(ratio, 2))
            << Row("peak resident memory", Mib(peak),
                   "+" + Mib(peak - before) + " over the " + Mib(before) + " held before")
            << "  goal: wall <= 1.0 x find: " << (ratio <= 1.0 ? "met" : "MISSED") << " (" << Fixed(ratio, 2)
            << " x find)" << std::endl;
  fs::remove_all(install.Game);
}

}  // namespace

int main() {
  return Main([] {
    const int rounds = Rounds(5);
    orv::tests::TempDir work;
    Full(work, rounds);
    for (std::int64_t count : EnvInts("ORV_BENCH_FAST_FILES", {50000, 200000})) {
      std::cout << "\n";
      Fast(work, count, rounds);
    }
  });
}
