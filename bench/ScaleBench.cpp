// Bookkeeping at the scale of a large release, where a step that is not linear, or a file read more
// often than needed, costs seconds:
// - the install state file of ORV_BENCH_STATE_FILES (200,000) entries: UpdateEngine::LoadState (read
//   and parse) and the write of the same state (goal: read at most 0.3 s);
// - how often one run (pointer, check, update, as the application calls them) reads the state file,
//   counted with inotify over an update from the in-process HTTPS test channel (goal: once);
// - the replay's grouping of ORV_BENCH_REPLAY_MOVES (100,000) journal moves by hash, and of half as
//   many (goal: under 0.5 s, and linear: the full count takes about twice the half);
// - the replay of ORV_BENCH_REPLAY_DELETES (100,000) deletes, ten files to a folder, against `rm -rf` and
//   one sync (goal: at most 1.2 x; at most 3 rounds).
//
// Rounds: ORV_BENCH_ROUNDS (5).
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "bench/support/Bench.h"
#include "core/InstallLayout.h"
#include "core/LauncherConfig.h"
#include "core/io/SafeFs.h"
#include "core/net/HttpClient.h"
#include "core/protocol/ProtocolJson.h"
#include "core/update/Applier.h"
#include "core/update/UpdateEngine.h"
#include "tests/support/ChannelBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestChannel.h"

namespace fs = std::filesystem;
using namespace orv::bench;
using namespace orv::launcher::core;

namespace {

std::string HashOf(std::int64_t i) { return orv::tests::Sha256Hex("object " + std::to_string(i)); }

std::string PathOf(std::int64_t i) { return "data/d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".bin"; }

std::shared_ptr<net::HttpClient> Client() {
  return std::make_shared<net::HttpClient>(net::HttpClientSettings{LauncherConfig::UserAgent(), orv::tests::TestMirror::CaFile()});
}

void StateFile(const fs::path& work, std::int64_t entries, int rounds) {
  const InstallLayout layout("Game", work / "state-install");
  protocol::InstallState state;
  state.Version = "1.0";
  state.ManifestSha256 = HashOf(-1);
  state.LastSeq = 7;
  state.Files = protocol::InstallState::FileMap();
  for (std::int64_t i = 0; i < entries; ++i)
    state.Files->emplace(PathOf(i), protocol::FileStamp{8192 + i, 638000000000000000 + i, HashOf(i)});
  io::SafeFs::WriteJsonAtomic(layout.State(), protocol::ProtocolJson::Write(state));
  const auto bytes = static_cast<std::int64_t>(fs::file_size(layout.State()));

  update::UpdateEngine engine(LauncherConfig{}, layout, Client());
  std::vector<double> read, write;
  for (int r = 0; r < rounds; ++r) {
    std::int64_t start = NowNs();
    const auto loaded = engine.LoadState();
    read.push_back(Seconds(NowNs() - start));
    Require(static_cast<std::int64_t>(loaded.Files->size()) == entries, "the state read back is not the one written");
    start = NowNs();
    io::SafeFs::WriteJsonAtomic(layout.State(), protocol::ProtocolJson::Write(loaded));
    write.push_back(Seconds(NowNs() - start));
  }
  const double median = SpreadOf(read).Median;
  std::cout << "  state file of " << entries << " entries (" << Mib(bytes) << "):\n"
            << Row("UpdateEngine::LoadState", Wall(read), "read and parse")
            << Row("write (serialise, write, flush, rename)", Wall(write))
            << "  goal: read at most 0.3 s: " << (median <= 0.3 ? "met" : "MISSED") << " (" << Fixed(median, 3) << " s)"
            << std::endl;
}

// Reads of the state file (opens closed without writing: the writes go through a temporary file)
// that `body` makes.
int StateReads(const InstallLayout& layout, const std::function<void()>& body) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  Require(watch >= 0, "inotify_init1");
  Require(::inotify_add_watch(watch, layout.Meta().c_str(), IN_CLOSE_NOWRITE) >= 0, "inotify_add_watch");
  body();
  const std::string name = layout.State().filename().string();
  int reads = 0;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      if (event->len > 0 && name == event->name) ++reads;
      p += sizeof(inotify_event) + event->len;
    }
  ::close(watch);
  return reads;
}

void ReadsPerRun(const fs::path& work) {
  orv::tests::TestChannel channel;
  LauncherConfig config;
  config.Channel = "live";
  config.TargetPlatform = GamePlatform::Linux;
  config.PublicKeyPem = channel.Builder.Key().PublicKeyPem();
  config.Mirrors = channel.Urls();
  const InstallLayout layout("Game", work / "run-install");
  update::UpdateEngine engine(config, layout, Client());
  auto run = [&] {
    const auto pointer = engine.FetchPointer({});
    const auto check = engine.Check(pointer, update::VerifyMode::Fast, {});
    if (!check.UpToDate()) engine.Update(check, {});
  };
  channel.PublishGame("1.0", {{"KeltoClient.x86_64", "client 1"}, {"a.bin", "a"}});
  run();
  channel.PublishGame("2.0", {{"KeltoClient.x86_64", "client 2"}, {"a.bin", "a"}, {"b.bin", "b"}});
  const int update = StateReads(layout, run);
  const int upToDate = StateReads(layout, run);
  std::cout << "  state file reads in one run:\n"
            << Row("pointer, check, update", std::to_string(update))
            << Row("pointer, check (up to date)", std::to_string(upToDate))
            << "  goal: read once per run: " << (update == 1 && upToDate == 1 ? "met" : "MISSED") << std::endl;
}

void ReplayGrouping(std::int64_t count, int rounds) {
  std::vector<protocol::JournalMove> moves;
  // A few hashes land at several paths, as identical files do.
  for (std::int64_t i = 0; i < count; ++i) moves.push_back({HashOf(i % 10 == 9 ? i - 1 : i), PathOf(i)});
  std::vector<double> full, half;
  const std::vector<protocol::JournalMove> firstHalf(moves.begin(), moves.begin() + count / 2);
  for (int r = 0; r < rounds; ++r) {
    std::int64_t start = NowNs();
    const auto groups = update::Applier::GroupByHash(moves);
    full.push_back(Seconds(NowNs() - start));
    Require(static_cast<std::int64_t>(groups.size()) == count - count / 10, "wrong number of groups");
    start = NowNs();
    update::Applier::GroupByHash(firstHalf);
    half.push_back(Seconds(NowNs() - start));
  }
  const double f = SpreadOf(full).Median, h = SpreadOf(half).Median;
  std::cout << "  replay grouping by hash:\n"
            << Row("Applier::GroupByHash, " + std::to_string(count) + " moves", Wall(full))
            << Row("Applier::GroupByHash, " + std::to_string(count / 2) + " moves", Wall(half),
                   "full/half " + Fixed(f / h, 2))
            << "  goal: under 0.5 s and linear: " << (f < 0.5 && f / h < 3 ? "met" : "MISSED") << std::endl;
}

// The replay of a journal of `count` deletes, ten files to a folder, every folder emptied and pruned,
// against `rm -rf` of the same tree followed by one flush of the folder that held it (the file
// system's journal commit makes the whole removal durable, as the replay must before the state
// records it). Rounds interleaved, each on a freshly made tree.
void ReplayDeletes(const fs::path& work, std::int64_t count, int rounds) {
  const InstallLayout layout("Game", work / "delete-install");
  const fs::path game = layout.Root() / layout.GameFolderName();
  protocol::ApplyJournal journal;
  journal.Moves = std::vector<protocol::JournalMove>();
  journal.Deletes = std::vector<std::string>();
  for (std::int64_t i = 0; i < count; ++i)
    journal.Deletes->push_back("old/d" + std::to_string(i / 10) + "/f" + std::to_string(i) + ".bin");
  auto makeTree = [&] {
    for (const auto& path : *journal.Deletes) {
      const fs::path full = game / path;
      fs::create_directories(full.parent_path());
      const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      Require(fd >= 0, "cannot make " + full.string());
      ::close(fd);
    }
    // The tree's own creation is on the disk before either side starts.
    RunShell("sync " + ShellQuote(game.string()) + " " + ShellQuote((game / "old").string()));
  };
  const std::string rm = "rm -rf " + ShellQuote((game / "old").string()) + " && sync " + ShellQuote(game.string());
  std::vector<double> replay, tool;
  for (int r = 0; r < rounds; ++r) {
    makeTree();
    const std::int64_t start = NowNs();
    const auto outcome = update::Applier::Replay(layout, journal, [](const std::string&) { return fs::path(); }, nullptr);
    replay.push_back(Seconds(NowNs() - start));
    Require(outcome.NotDeleted.empty() && !fs::exists(game / "old"), "the replay left files behind");
    makeTree();
    tool.push_back(RunShell(rm));
    Require(!fs::exists(game / "old"), "rm left files behind");
  }
  const double ratio = SpreadOf(replay).Median / SpreadOf(tool).Median;
  std::cout << "  replay of deletes:\n"
            << Row("Applier::Replay, " + std::to_string(count) + " deletes in " + std::to_string((count + 9) / 10) +
                       " folders",
                   Wall(replay), "deletes, pruning, flushes")
            << Row("rm -rf, then sync of its parent", Wall(tool), "launcher/tool " + Fixed(ratio, 2))
            << "  goal: at most 1.2 x rm -rf + sync: " << (ratio <= 1.2 ? "met" : "MISSED") << " (" << Fixed(ratio, 2)
            << ")" << std::endl;
}

void Run() {
  const std::int64_t entries = EnvInt("ORV_BENCH_STATE_FILES", 200000);
  const std::int64_t moves = EnvInt("ORV_BENCH_REPLAY_MOVES", 100000);
  const int rounds = Rounds(5);
  Require(entries > 0 && moves >= 2, "ORV_BENCH_STATE_FILES and ORV_BENCH_REPLAY_MOVES must be positive");
  std::cout << "scale: the state file, the state reads of a run and the replay's grouping and deletes, " << rounds
            << " rounds (median, range)" << std::endl;
  orv::tests::TempDir work;
  StateFile(work.Path(), entries, rounds);
  ReadsPerRun(work.Path());
  ReplayGrouping(moves, rounds);
  ReplayDeletes(work.Path(), EnvInt("ORV_BENCH_REPLAY_DELETES", 100000), std::min(rounds, 3));
}

}  // namespace

int main() { return Main(Run); }
