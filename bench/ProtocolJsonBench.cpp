// Reading and writing a state.json the size of a large game install (50,000 files, about 8 MB).
#include <benchmark/benchmark.h>

#include <string>

#include "core/protocol/ProtocolJson.h"

using namespace orv::launcher::core::protocol;

namespace {

// The build loop and the read check both use this count, so a lost or merged entry fails the read
// benchmark.
constexpr int FileCount = 50'000;

std::string Hash(int i) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string h(64, '0');
  // Unsigned arithmetic wraps, and the odd multiplier gives each index its own seed; Hash(-1)
  // starts from 0, which no file index does.
  unsigned x = 2'654'435'761u * static_cast<unsigned>(i + 1);
  for (auto& c : h) {
    x = x * 1'103'515'245u + 12'345u;
    // Bits 16 to 19 are taken because the lowest bits of such a generator repeat after very few
    // steps.
    c = hex[(x >> 16) & 0xF];
  }
  return h;
}

InstallState MakeState() {
  InstallState state;
  state.Version = "1.4.2";
  state.ManifestSha256 = Hash(-1);
  state.LastSeq = 1234;
  for (int i = 0; i < FileCount; ++i) {
    // The index in the name keeps paths unique although the two hex digits allow only 256 folders.
    const std::string path = "KeltoClient_Data/StreamingAssets/aa/StandaloneLinux64/" + Hash(i).substr(0, 2) +
                             "/bundle_" + std::to_string(i) + ".bundle";
    (*state.Files)[path] = FileStamp{1'000'000 + i, 638'000'000'000'000'000 + i, Hash(i)};
  }
  return state;
}

const std::string& StateText() {
  // Built on the first call and kept, so repeated benchmark runs don't serialise it again.
  static const std::string text = ProtocolJson::Write(MakeState());
  return text;
}

void ReadState50k(benchmark::State& bm) {
  const std::string& text = StateText();
  for (auto _ : bm) {
    // The parsed state is destroyed within each iteration, so freeing its entries is timed too.
    auto state = ProtocolJson::Read<InstallState>(text);
    if (!state || state->Files->size() != FileCount) bm.SkipWithError("state read back wrong");
    benchmark::DoNotOptimize(state);
  }
  bm.SetBytesProcessed(static_cast<std::int64_t>(bm.iterations()) * static_cast<std::int64_t>(text.size()));
}

void WriteState50k(benchmark::State& bm) {
  const InstallState state = MakeState();
  for (auto _ : bm) {
    auto text = ProtocolJson::Write(state);
    benchmark::DoNotOptimize(text);
  }
  // MakeState is deterministic, so the cached text has the length of each text written above.
  bm.SetBytesProcessed(static_cast<std::int64_t>(bm.iterations()) * static_cast<std::int64_t>(StateText().size()));
}

}  // namespace

BENCHMARK(ReadState50k)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteState50k)->Unit(benchmark::kMillisecond);
