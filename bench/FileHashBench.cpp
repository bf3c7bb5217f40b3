// SHA-256 file hashing throughput: FileHash::Sha256 on files in the page cache (so the figures measure
// the hashing path, not the disk) against the same digest over bytes already in memory, which bounds
// what streaming a file can reach. The many-small-files case shows the cost per file (open, buffer,
// digest set-up) that dominates a verification of an install of small assets.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/BenchData.h"
#include "core/io/FileHash.h"
#include "core/io/Sha256Hasher.h"

namespace fs = std::filesystem;
using namespace orv::launcher::core;

namespace {

using orv::bench::Bytes;

// A folder of benchmark files under the system's temporary folder, removed at exit.
class Files {
 public:
  Files() : m_dir(fs::temp_directory_path() / ("orv-bench-hash-" + std::to_string(::getpid()))) {
    fs::create_directories(m_dir);
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  fs::path Make(const std::string& name, std::size_t size, unsigned seed = 1) {
    fs::path p = m_dir / name;
    if (!fs::exists(p)) std::ofstream(p, std::ios::binary) << Bytes(size, seed);
    return p;
  }

 private:
  fs::path m_dir;
};

Files& Bench() {
  static Files files;
  return files;
}

void Sha256File(benchmark::State& bm) {
  const auto size = static_cast<std::size_t>(bm.range(0));
  const fs::path file = Bench().Make("large-" + std::to_string(size), size);
  io::FileHash::Sha256(file, nullptr, {});  // into the page cache
  for (auto _ : bm) benchmark::DoNotOptimize(io::FileHash::Sha256(file, nullptr, {}));
  bm.SetBytesProcessed(static_cast<std::int64_t>(bm.iterations()) * static_cast<std::int64_t>(size));
}

void Sha256Memory(benchmark::State& bm) {
  const auto size = static_cast<std::size_t>(bm.range(0));
  const std::string bytes = Bytes(size, 1);
  io::Sha256Hasher hasher;
  for (auto _ : bm) {
    for (std::size_t at = 0; at < size; at += io::FileHash::ChunkSize)
      hasher.Append(bytes.data() + at, std::min(io::FileHash::ChunkSize, size - at));
    benchmark::DoNotOptimize(hasher.FinishHex());
  }
  bm.SetBytesProcessed(static_cast<std::int64_t>(bm.iterations()) * static_cast<std::int64_t>(size));
}

// 256 files of the given size hashed one after another, as a verification does on one thread.
void Sha256SmallFiles(benchmark::State& bm) {
  constexpr int Count = 256;
  const auto size = static_cast<std::size_t>(bm.range(0));
  std::vector<fs::path> files;
  for (int i = 0; i < Count; ++i)
    files.push_back(Bench().Make("small-" + std::to_string(size) + "-" + std::to_string(i), size, static_cast<unsigned>(i)));
  for (const auto& f : files) io::FileHash::Sha256(f, nullptr, {});
  for (auto _ : bm) {
    for (const auto& f : files) benchmark::DoNotOptimize(io::FileHash::Sha256(f, nullptr, {}));
  }
  bm.SetItemsProcessed(static_cast<std::int64_t>(bm.iterations()) * Count);
  bm.SetBytesProcessed(static_cast<std::int64_t>(bm.iterations()) * Count * static_cast<std::int64_t>(size));
}

}  // namespace

BENCHMARK(Sha256File)->Arg(1 << 20)->Arg(64 << 20)->Arg(512 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(Sha256Memory)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(Sha256SmallFiles)->Arg(4 << 10)->Arg(256 << 10)->Unit(benchmark::kMillisecond);
