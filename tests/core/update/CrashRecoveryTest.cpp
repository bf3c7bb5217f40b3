#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "core/GameProcess.h"
#include "core/ParallelFor.h"
#include "core/Time.h"
#include "core/protocol/ProtocolJson.h"
#include "platform/ChildProcess.h"
#include "tests/support/ChannelBuilder.h"
#include "tests/support/Eventually.h"
#include "tests/support/OtherFileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestChannel.h"
#include "tests/support/TestData.h"
#include "tests/support/TestMirror.h"

using namespace orv::launcher::core;
using orv::tests::ChannelBuilder;
using orv::tests::ReadFile;
using orv::tests::TestMirror;
using orv::tests::WriteFile;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> out;
  if (!fs::exists(folder)) return out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    out[fs::relative(it->path(), folder).string()] = it->is_directory() ? std::string("<dir>") : ReadFile(it->path());
  return out;
}

// How one run of the update driver is made.
struct DriverRun {
  std::string CrashAt = {};   // "<point>:<n>", none when empty
  fs::path Counts = {};       // where the points passed are listed
  fs::path CheckReport = {};  // where the check's bytes hashed and up-to-date flag go
};

// Runs a check and update of an install in a process of its own, optionally ended at a crash point;
// several runs, each on an install of its own, may go at once.
class CrashRecoveryTest : public ::testing::Test {
 protected:

  void SetUp() override { WriteFile(m_dir / "key.pem", m_channel.Builder.Key().PublicKeyPem()); }
  // A run of the driver, made again while it is refused because a game client seems to run: any
  // client on the machine that has ended but is not yet reaped counts for every game folder, and
  // other tests start clients. Such a refusal changes nothing, but it must not take the place of the
  // run that a kill is aimed at, so that run (`fresh`) starts again from a fresh copy of the install.
  int Drive(const fs::path& root, const DriverRun& run = {}, const std::function<void()>& fresh = {}) {
    for (int refusals = 0;; ++refusals) {
      orv::tests::Eventually([&] { return !GameProcess::IsRunning(root / "Game"); }, 60s);
      if (fresh) fresh();
      const int code = DriveOnce(root, run);
      if (code != 3 || refusals == 20) return code;
    }
  }
  int DriveOnce(const fs::path& root, const DriverRun& run) {
    std::vector<std::string> args;
    if (!run.CrashAt.empty()) args.push_back("--crash-at=" + run.CrashAt);
    if (!run.Counts.empty()) args.push_back("--counts=" + run.Counts.string());
    if (!run.CheckReport.empty()) args.push_back("--check-report=" + run.CheckReport.string());
    for (std::string arg : {root.string(), (m_dir / "key.pem").string(), TestMirror::CaFile()}) args.push_back(arg);
    for (const auto& url : m_channel.Urls()) args.push_back(url);
    auto child = orv::platform::ChildProcess::Start(ORV_UPDATE_DRIVER, args, m_dir.Path());
    if (!child.WaitForExit(120s)) return -1;
    return child.ExitCode().value_or(-1);
  }
  // A fresh copy of the install `base` at `root`; with `meta` given, its meta folder lives there
  // instead, and the install's meta path leads to it.
  static void Lay(const fs::path& base, const fs::path& root, const fs::path& meta) {
    fs::remove_all(root);
    fs::copy(base, root, fs::copy_options::recursive);
    if (meta.empty()) return;
    fs::remove_all(meta);
    fs::copy(root / ".orv", meta, fs::copy_options::recursive);
    fs::remove_all(root / ".orv");
    fs::create_directory_symlink(meta, root / ".orv");
  }

  orv::tests::TempDir m_dir;
  orv::tests::TestChannel m_channel;
};

}  // namespace

// Kills an update at every crash point and before every file-system step of the file layer, with the
// meta and staging folders on the game's file system and on another one (where every move into the
// game folder copies), and kills the recovery run once more at its own step of the same number. The
// run after that must leave the second release complete, every stamp true and no temporary file, and
// a fast check after it must find nothing to hash.
TEST_F(CrashRecoveryTest, AKillAtAnyPointIsRecoveredByTheNextRun) {
  const std::string kept = orv::tests::RandomBytes(300'000, 1);
  const std::vector<ChannelBuilder::File> v1 = {
      {"KeltoClient.x86_64", "client 1"}, {"data/kept.bin", kept},       {"data/changed.bin", orv::tests::RandomBytes(200'000, 2)},
      {"old/nested/gone.bin", "old"},     {"from.bin", "renamed content"}};
  const std::vector<ChannelBuilder::File> v2 = {
      {"KeltoClient.x86_64", "client 2"},     {"data/kept.bin", kept},
      {"data/changed.bin", orv::tests::RandomBytes(600'000, 3)}, {"to.bin", "renamed content"},
      {"twin/a.bin", std::string(700'000, 'w')}, {"twin/b.bin", std::string(700'000, 'w')}};

  // The installed first release, copied afresh for every kill.
  const fs::path base = m_dir / "base";
  m_channel.PublishGame("1.0", v1, ChannelBuilder::Encoding::Raw);
  ASSERT_EQ(Drive(base), 0);
  m_channel.PublishGame("2.0", v2, ChannelBuilder::Encoding::Smaller);  // the twins travel as brotli, the noise plain

  std::map<std::string, std::string> expected;
  for (const auto& f : v2) expected[f.Path] = f.Content;
  for (const char* dir : {"data", "twin"}) expected[dir] = "<dir>";
  std::set<std::string> release;
  for (const auto& f : v2) release.insert(f.Path);

  // What is wrong with a recovered install, empty when nothing is.
  auto problems = [&](const fs::path& root) {
    std::vector<std::string> found;
    if (Tree(root / "Game") != expected) found.push_back("the game folder is not the second release");
    if (fs::exists(root / ".orv/journal.json")) found.push_back("the journal is left");
    auto state = protocol::ProtocolJson::Read<protocol::InstallState>(ReadFile(root / ".orv/state.json"));
    if (!state) return found.push_back("no state"), found;
    if (state->Version != "2.0") found.push_back("the state's version is " + state->Version.value_or("none"));
    std::set<std::string> listed;
    for (const auto& [path, stamp] : *state->Files) {
      listed.insert(path);
      const fs::path file = root / "Game" / path;
      if (!fs::is_regular_file(file)) {
        found.push_back("stamped but absent: " + path);
        continue;
      }
      if (stamp.Size != static_cast<std::int64_t>(fs::file_size(file)) ||
          stamp.MtimeTicks != Time::ToUtcTicks(fs::last_write_time(file)) ||
          stamp.Sha256 != orv::tests::Sha256Hex(ReadFile(file)))
        found.push_back("untrue stamp: " + path);
    }
    if (listed != release) found.push_back("the state does not list exactly the release's files");
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink);
         it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      if (name.ends_with(".tmp") || name.ends_with(".orv-tmp")) found.push_back("left behind: " + name);
    }
    return found;
  };

  orv::tests::OtherFileSystem other(m_dir.Path(), "64m");
  std::vector<std::pair<std::string, fs::path>> layouts{{"meta folder beside the game", {}}};
  if (!other.Path().empty()) layouts.emplace_back("meta folder on another file system", other.Path());

  for (const auto& [layout, metaFolder] : layouts) {
    SCOPED_TRACE(layout);
    auto metaOf = [&](const std::string& name) { return metaFolder.empty() ? fs::path() : metaFolder / name; };
    // The points one uninterrupted update passes, and how often.
    const fs::path probe = m_dir / "probe";
    ASSERT_EQ(Drive(probe, {.Counts = m_dir / "counts.txt"}, [&] { Lay(base, probe, metaOf("probe")); }), 0);
    ASSERT_EQ(Tree(probe / "Game"), expected);
    std::vector<std::pair<std::string, long>> kills;  // (point, n)
    std::ifstream in(m_dir / "counts.txt");
    std::map<std::string, long> counts;
    for (std::string line; std::getline(in, line);) {
      auto space = line.rfind(' ');
      counts[line.substr(0, space)] = std::stol(line.substr(space + 1));
    }
    for (const char* point : {"download", "decode", "journal written", "replay step", "state written", "fs"})
      ASSERT_GT(counts[point], 0) << point;
    for (const auto& [point, times] : counts)
      for (long n = 1; n <= times; ++n) kills.emplace_back(point, n);

    // The runs mostly wait for the disk, so eight go at once, each on an install of its own.
    std::mutex lock;
    std::vector<std::string> failures;
    ParallelFor(kills.size(), 8, {}, [&](std::size_t i, const CancellationToken&) {
      const auto& [point, n] = kills[i];
      const std::string at = point + ":" + std::to_string(n), again = "fs:" + std::to_string(n);
      const std::string name = "kill-" + std::to_string(i);
      const fs::path root = m_dir / name, report = m_dir / (name + ".txt");
      std::vector<std::string> found;
      if (Drive(root, {.CrashAt = at}, [&] { Lay(base, root, metaOf(name)); }) != 86) {
        found.push_back("the run was not ended");
      } else {
        const int second = Drive(root, {.CrashAt = again});
        if (second != 0 && (second != 86 || Drive(root) != 0)) {
          found.push_back("the recovery failed");
        } else {
          found = problems(root);
          if (Drive(root, {.CheckReport = report}) != 0 || ReadFile(report) != "0 1\n")
            found.push_back("the fast check after the recovery hashed or found something: " + ReadFile(report));
        }
      }
      fs::remove_all(root);
      if (!metaOf(name).empty()) fs::remove_all(metaOf(name));
      std::lock_guard guard(lock);
      for (const auto& problem : found) failures.push_back(at + ", recovery ended at " + again + ": " + problem);
    });
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_GT(kills.size(), 50u);
  }
  if (other.Path().empty())
    GTEST_SKIP() << "the meta folder was not tried on another file system: /dev/shm is not another one and a "
                    "tmpfs cannot be mounted";
}
