// Carrying an earlier project's preferences over into the game's prefs file at start-up
// (PlayerPrefs::MigrateLegacy), by the number of values carried: the time per value stays flat, and
// the fitted complexity is linear. The files live in a temporary home.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/settings/PlayerPrefs.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

using orv::launcher::core::settings::PlayerPrefs;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "Software\\Pelmar\\Orvandel";
constexpr const char* kSource = "Software\\Draskel\\Orvandel";

// An earlier project's file of `count` values with the engine's hashed names, half of them already
// in the game's file, so both the copy and the skip are measured.
void WriteFiles(const orv::tests::SandboxHome& home, int count) {
  std::string source = "<unity_prefs version_major=\"1\" version_minor=\"1\">\n";
  std::string target = source;
  for (int i = 0; i < count; ++i) {
    const std::string name = "Value" + std::to_string(i);
    const std::string line = "\t<pref name=\"" + PlayerPrefs::ValueName(name) + "\" type=\"int\">" +
                             std::to_string(i) + "</pref>\n";
    source += line;
    if (i % 2 == 0) target += line;
  }
  source += "</unity_prefs>\n";
  target += "</unity_prefs>\n";
  orv::tests::WriteFile(home.ConfigHome() / "unity3d/Draskel/Orvandel/prefs", source);
  orv::tests::WriteFile(home.ConfigHome() / "unity3d/Pelmar/Orvandel/prefs", target);
}

void BM_MigrateLegacy(benchmark::State& state) {
  const orv::tests::SandboxHome home;
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    WriteFiles(home, count);
    state.ResumeTiming();
    if (!PlayerPrefs::MigrateLegacy(kTarget, std::vector<std::string>{kSource})) state.SkipWithError("nothing carried");
  }
  state.SetComplexityN(count);
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_MigrateLegacy)->Arg(25'000)->Arg(50'000)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond)->Complexity();
