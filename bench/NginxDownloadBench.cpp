// Object download throughput from nginx on loopback over HTTPS (the build's development certificate):
// ObjectDownloader::FetchAll of a batch of equal objects, four at once, into a fresh staging folder
// (part files written, flushed to disk, hashed and moved into place) against curl fetching the same
// objects four at a time into files (xargs -P4: four processes, each with one connection fetching a
// quarter of the objects in turn, as the downloader's four workers do). Rounds are interleaved, each
// launcher round on a new HttpClient so that neither side starts with a warm connection. The goal is a
// ratio of at least 0.95.
//
// More rows tell where a gap comes from: the same GETs through the launcher's HttpClient four at once
// straight into files (no flush to disk, no hash, no move: the transfer alone); curl with a flush of
// each of its files (each of the four processes fetches its quarter, then `sync` flushes those files:
// the transfer plus the durability the downloader gives every object before it is staged, the peer
// that does the launcher's work); and the disk's own bound for that work, the same 64 files copied
// from the page cache and flushed, 16 at once (`dd conv=fsync`), as the downloader's write-back
// threads do.
//
// Sizes: ORV_BENCH_DOWNLOAD_BYTES (1 GiB), ORV_BENCH_DOWNLOAD_OBJECTS (64), ORV_BENCH_ROUNDS (5),
// ORV_BENCH_NGINX_WORKERS (4).
#include <fcntl.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "bench/support/Bench.h"
#include "bench/support/Nginx.h"
#include "core/LauncherConfig.h"
#include "core/ParallelFor.h"
#include "core/io/FileHandle.h"
#include "core/net/HttpClient.h"
#include "core/net/MirrorSet.h"
#include "core/net/ObjectDownloader.h"
#include "core/protocol/ObjectKeys.h"
#include "tests/support/ChannelBuilder.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace orv::bench;
using namespace orv::launcher::core;

namespace {

std::int64_t FolderBytes(const fs::path& folder) {
  std::int64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) total += static_cast<std::int64_t>(entry.file_size());
  return total;
}

// Plain GETs of the objects into files, four at once, on a new client.
void GetIntoFiles(const std::string& base, const std::vector<net::ObjectRef>& objects, const fs::path& folder) {
  net::HttpClient http(net::HttpClientSettings{LauncherConfig::UserAgent(), Nginx::CaFile()});
  ParallelFor(objects.size(), net::ObjectDownloader::Parallelism, {}, [&](std::size_t i, const CancellationToken&) {
    const auto& o = objects[i];
    io::FileHandle out = io::FileHandle::Open(folder / o.Sha256, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    net::HttpRequest request;
    request.Url = base + protocol::ObjectKeys::For(o.Sha256, o.Enc);
    http.Send(request, [](const net::HttpResponseHead& head) { net::HttpClient::EnsureSuccess(head); return true; },
              [&](const char* data, std::size_t size) { out.WriteAll(std::string_view(data, size)); }, {});
  });
}

void Run() {
  const std::int64_t bytes = EnvInt("ORV_BENCH_DOWNLOAD_BYTES", 1073741824);
  const std::int64_t count = EnvInt("ORV_BENCH_DOWNLOAD_OBJECTS", 64);
  const int workers = static_cast<int>(EnvInt("ORV_BENCH_NGINX_WORKERS", 4));
  const int rounds = Rounds(5);
  Require(count > 0 && bytes >= count, "ORV_BENCH_DOWNLOAD_BYTES must hold one byte per object");
  std::cout << "download: " << count << " objects, " << Mib(bytes) << " from nginx on loopback (HTTPS, " << workers
            << " workers), " << rounds << " rounds (median, range)" << std::endl;

  orv::tests::TempDir work;
  const fs::path www = work / "www";
  std::vector<net::ObjectRef> objects;
  std::vector<fs::path> served;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t size = bytes / count + (i < bytes % count ? 1 : 0);
    const std::string content = Bytes(static_cast<std::size_t>(size), 100 + static_cast<unsigned>(i));
    const std::string sha = orv::tests::Sha256Hex(content);
    const fs::path target = www / protocol::ObjectKeys::For(sha, "raw");
    orv::tests::WriteFile(target, content);
    objects.push_back({sha, "raw", size, size});
    served.push_back(target);
  }
  ReadAll(served);

  Nginx nginx(work / "nginx", www, workers);
  const fs::path urls = work / "urls";
  {
    std::ofstream out(urls);
    for (const auto& o : objects) out << nginx.BaseUrl() << protocol::ObjectKeys::For(o.Sha256, o.Enc) << "\n";
  }
  const std::int64_t perCurl = (count + net::ObjectDownloader::Parallelism - 1) / net::ObjectDownloader::Parallelism;
  const fs::path curlDir = work / "curl";
  const std::string curl = "cd " + ShellQuote(curlDir.string()) + " && xargs -P " +
                           std::to_string(net::ObjectDownloader::Parallelism) + " -n " + std::to_string(perCurl) +
                           " curl -sS --fail --cacert " + ShellQuote(Nginx::CaFile()) + " --remote-name-all < " +
                           ShellQuote(urls.string());

  // The same four processes, each flushing its own files once they are fetched.
  const std::string curlFlush =
      "cd " + ShellQuote(curlDir.string()) + " && xargs -P " + std::to_string(net::ObjectDownloader::Parallelism) +
      " -n " + std::to_string(perCurl) + " sh -c 'curl -sS --fail --cacert " + ShellQuote(Nginx::CaFile()) +
      " --remote-name-all \"$@\" && for u; do set -- \"$@\" \"${u##*/}\"; shift; done; sync -- \"$@\"' sh < " +
      ShellQuote(urls.string());
  // The served files, 16 at once, each copied and flushed.
  const fs::path servedList = work / "served";
  WritePathList(servedList, served);
  const std::string writeFlush = "cd " + ShellQuote(curlDir.string()) + " && xargs -0 -P 16 -n 1 -a " +
                                 ShellQuote(servedList.string()) +
                                 " sh -c 'dd if=\"$1\" of=\"${1##*/}\" bs=1M conv=fsync status=none' sh";
  const fs::path staging = work / "staging";
  const fs::path plain = work / "plain";
  std::vector<double> launcher, get, tool, toolFlush, disk;
  for (int r = 0; r < rounds; ++r) {
    fs::remove_all(staging);
    {
      net::HttpClient http(net::HttpClientSettings{LauncherConfig::UserAgent(), Nginx::CaFile()});
      net::MirrorSet mirrors({nginx.BaseUrl()});
      net::ObjectDownloader downloader(http, mirrors, staging);
      const std::int64_t start = NowNs();
      downloader.FetchAll(objects, [](std::int64_t) {}, nullptr, {});
      launcher.push_back(Seconds(NowNs() - start));
    }
    for (const auto& o : objects) Require(fs::file_size(staging / o.Sha256) == static_cast<std::uintmax_t>(o.Size), "staged size");

    fs::remove_all(staging);

    fs::remove_all(plain);
    fs::create_directories(plain);
    const std::int64_t start = NowNs();
    GetIntoFiles(nginx.BaseUrl(), objects, plain);
    get.push_back(Seconds(NowNs() - start));
    Require(FolderBytes(plain) == bytes, "the plain GETs did not fetch every byte");
    fs::remove_all(plain);

    for (auto [command, times] : {std::pair{&curl, &tool}, std::pair{&curlFlush, &toolFlush}, std::pair{&writeFlush, &disk}}) {
      fs::remove_all(curlDir);
      fs::create_directories(curlDir);
      times->push_back(RunShell(*command));
      Require(FolderBytes(curlDir) == bytes, "a tool did not write every byte");
    }
    fs::remove_all(curlDir);
  }

  const double l = SpreadOf(launcher).Median;
  const double ratio = SpreadOf(tool).Median / l;
  const std::string curlRow = "curl, xargs -P4 -n " + std::to_string(perCurl);
  std::cout << Row("ObjectDownloader::FetchAll", Rate(bytes, launcher))
            << Row(curlRow, Rate(bytes, tool), "launcher/tool " + Fixed(ratio, 2)) << "  where a gap comes from:\n"
            << Row("HttpClient GETs into files", Rate(bytes, get),
                   "transfer alone (no flush, hash or move): client/curl " + Fixed(SpreadOf(tool).Median / SpreadOf(get).Median, 2))
            << Row("curl x4, each file flushed", Rate(bytes, toolFlush),
                   "the launcher's work: launcher/tool " + Fixed(SpreadOf(toolFlush).Median / l, 2))
            << Row("the files written + flushed, 16 at once", Rate(bytes, disk),
                   "durable-write bound for launcher/curl: " + Fixed(SpreadOf(tool).Median / SpreadOf(disk).Median, 2))
            << "  goal: launcher/curl >= 0.95: " << (ratio >= 0.95 ? "met" : "MISSED") << " (" << Fixed(ratio, 2)
            << ")" << std::endl;
}

}  // namespace

int main() { return Main(Run); }
