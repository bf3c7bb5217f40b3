// Object download throughput over loopback HTTPS from the in-process test mirror: a whole fetch
// (transfer into the part, flush, SHA-256, move into place; for brotli objects the decode with its hash)
// against a bare GET of the same bytes into memory, which bounds what a fetch can reach with this
// client and this server. The two sink rows compare writing every piece the client hands over with
// collecting pieces into one 256 KiB buffer per write, as the downloader does. The batch row fetches
// many small objects four at once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "core/io/FileHandle.h"
#include "core/net/HttpClient.h"
#include "core/net/MirrorSet.h"
#include "core/net/ObjectDownloader.h"
#include "core/protocol/ObjectKeys.h"
#include "tests/support/ChannelBuilder.h"
#include "tests/support/TestMirror.h"

namespace fs = std::filesystem;
using namespace orv::launcher::core;
using namespace orv::launcher::core::net;

namespace {

using orv::bench::Bytes;

std::string Text(std::size_t size) {
  std::string s;
  unsigned x = 7;
  while (s.size() < size) {
    x = x * 1'103'515'245u + 12'345u;
    s += "asset " + std::to_string((x >> 16) % 4096) + " of level data, tile row " + std::to_string(s.size() % 97) + "\n";
  }
  s.resize(size);
  return s;
}

// One mirror, client and staging folder for the whole run.
struct Setup {
  orv::tests::TestMirror Mirror;
  HttpClient Client{HttpClientSettings{"OrvandelLauncher/1.0.7", orv::tests::TestMirror::CaFile()}};
  MirrorSet Mirrors{{Mirror.Url()}};
  fs::path Staging = fs::temp_directory_path() / ("orv-bench-download-" + std::to_string(::getpid()));

  ~Setup() {
    std::error_code ec;
    fs::remove_all(Staging, ec);
  }

  ObjectRef Publish(const std::string& content, bool brotli) {
    const std::string sha = orv::tests::Sha256Hex(content);
    std::string served = brotli ? orv::tests::BrotliCompress(content) : content;
    ObjectRef ref{sha, brotli ? "br" : "raw", static_cast<std::int64_t>(content.size()),
                  static_cast<std::int64_t>(served.size())};
    Mirror.Put("/" + protocol::ObjectKeys::For(ref.Sha256, ref.Enc), std::move(served));
    return ref;
  }

  void Unstage(const std::vector<ObjectRef>& refs) {
    for (const auto& r : refs) fs::remove(Staging / r.Sha256);
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

constexpr std::size_t ObjectSize = 64 << 20;

void BM_BareGetIntoMemory(benchmark::State& state) {
  Setup& s = Shared();
  static const ObjectRef ref = s.Publish(Bytes(ObjectSize, 1), false);
  HttpRequest request;
  request.Url = s.Mirror.Url() + protocol::ObjectKeys::For(ref.Sha256, ref.Enc);
  std::int64_t received = 0;
  for (auto _ : state) {
    s.Client.Send(request, [](const HttpResponseHead&) { return true; },
                  [&](const char*, std::size_t n) { received += static_cast<std::int64_t>(n); }, {});
  }
  benchmark::DoNotOptimize(received);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ref.Stored);
}
BENCHMARK(BM_BareGetIntoMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// arg 0: one write per piece the client hands over; arg 1: pieces collected into 256 KiB writes.
void BM_GetIntoFile(benchmark::State& state) {
  Setup& s = Shared();
  static const ObjectRef ref = s.Publish(Bytes(ObjectSize, 1), false);
  const bool collect = state.range(0) == 1;
  fs::create_directories(s.Staging);
  HttpRequest request;
  request.Url = s.Mirror.Url() + protocol::ObjectKeys::For(ref.Sha256, ref.Enc);
  std::vector<char> buffer(ObjectDownloader::BufferSize);
  std::int64_t pieces = 0;
  for (auto _ : state) {
    io::FileHandle out = io::FileHandle::Open(s.Staging / "sink", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::size_t used = 0;
    s.Client.Send(request, [](const HttpResponseHead&) { return true; },
                  [&](const char* data, std::size_t n) {
                    ++pieces;
                    if (!collect) return out.WriteAll(std::string_view(data, n));
                    while (n > 0) {
                      const std::size_t take = std::min(n, buffer.size() - used);
                      std::memcpy(buffer.data() + used, data, take);
                      used += take;
                      data += take;
                      n -= take;
                      if (used == buffer.size()) {
                        out.WriteAll(std::string_view(buffer.data(), used));
                        used = 0;
                      }
                    }
                  },
                  {});
    out.WriteAll(std::string_view(buffer.data(), used));
    out.Sync();
  }
  state.counters["bytes_per_piece"] = static_cast<double>(ref.Stored) * static_cast<double>(state.iterations()) /
                                      static_cast<double>(pieces);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ref.Stored);
}
BENCHMARK(BM_GetIntoFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole fetch of one object; arg 1 for a brotli object (bytes counted are the decoded ones).
void BM_Fetch(benchmark::State& state) {
  Setup& s = Shared();
  const bool brotli = state.range(0) == 1;
  static const ObjectRef plain = s.Publish(Bytes(ObjectSize, 1), false);
  static const ObjectRef packed = s.Publish(Text(ObjectSize), true);
  const ObjectRef& ref = brotli ? packed : plain;
  ObjectDownloader downloader(s.Client, s.Mirrors, s.Staging);
  for (auto _ : state) {
    state.PauseTiming();
    s.Unstage({ref});
    state.ResumeTiming();
    downloader.Fetch(ref, [](std::int64_t) {}, {});
  }
  state.counters["stored_MiB"] = static_cast<double>(ref.Stored) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ref.Size);
}
BENCHMARK(BM_Fetch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 256 plain objects of 256 KiB, four at once.
void BM_FetchAllSmall(benchmark::State& state) {
  Setup& s = Shared();
  static const std::vector<ObjectRef> refs = [&] {
    std::vector<ObjectRef> out;
    for (unsigned i = 0; i < 256; ++i) out.push_back(s.Publish(Bytes(256 << 10, 100 + i), false));
    return out;
  }();
  ObjectDownloader downloader(s.Client, s.Mirrors, s.Staging);
  std::int64_t total = 0;
  for (const auto& r : refs) total += r.Size;
  for (auto _ : state) {
    state.PauseTiming();
    s.Unstage(refs);
    state.ResumeTiming();
    downloader.FetchAll(refs, [](std::int64_t) {}, {}, {});
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * total);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(refs.size()));
}
BENCHMARK(BM_FetchAllSmall)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
