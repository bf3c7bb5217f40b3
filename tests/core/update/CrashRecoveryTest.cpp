#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/protocol/ProtocolJson.h"
#include "platform/ChildProcess.h"
#include "tests/support/ChannelBuilder.h"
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

// Runs a check and update of `root` in a process of its own, optionally ended at a crash point.
class CrashRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(m_dir / "key.pem", m_channel.Builder.Key().PublicKeyPem());
  }
  int Drive(const fs::path& root, const std::string& crashAt = "", const fs::path& counts = {}) {
    if (!crashAt.empty()) ::setenv("ORV_CRASH_AT", crashAt.c_str(), 1);
    if (!counts.empty()) ::setenv("ORV_CRASH_COUNTS", counts.c_str(), 1);
    std::vector<std::string> args{root.string(), (m_dir / "key.pem").string(), TestMirror::CaFile()};
    for (const auto& url : m_channel.Urls()) args.push_back(url);
    auto child = orv::platform::ChildProcess::Start(ORV_UPDATE_DRIVER, args, m_dir.Path());
    ::unsetenv("ORV_CRASH_AT");
    ::unsetenv("ORV_CRASH_COUNTS");
    EXPECT_TRUE(child.WaitForExit(120s));
    return child.ExitCode().value_or(-1);
  }
  orv::tests::TempDir m_dir;
  orv::tests::TestChannel m_channel;
};

}  // namespace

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

  // The points one uninterrupted update passes, and how often.
  const fs::path probe = m_dir / "probe";
  fs::copy(base, probe, fs::copy_options::recursive);
  ASSERT_EQ(Drive(probe, "", m_dir / "counts.txt"), 0);
  ASSERT_EQ(Tree(probe / "Game"), expected);
  std::map<std::string, long> counts;
  std::ifstream in(m_dir / "counts.txt");
  for (std::string line; std::getline(in, line);) {
    auto space = line.rfind(' ');
    counts[line.substr(0, space)] = std::stol(line.substr(space + 1));
  }
  for (const char* point : {"download", "decode", "journal written", "replay step", "state written"})
    ASSERT_GT(counts[point], 0) << point;

  for (const auto& [point, times] : counts) {
    for (long n = 1; n <= times; ++n) {
      const std::string at = point + ":" + std::to_string(n);
      const fs::path root = m_dir / "kill";
      fs::remove_all(root);
      fs::copy(base, root, fs::copy_options::recursive);
      ASSERT_EQ(Drive(root, at), 86) << at;
      ASSERT_EQ(Drive(root), 0) << "recovery after " << at;
      EXPECT_EQ(Tree(root / "Game"), expected) << at;
      auto state = protocol::ProtocolJson::Read<protocol::InstallState>(ReadFile(root / ".orv/state.json"));
      ASSERT_TRUE(state) << at;
      EXPECT_EQ(state->Version, "2.0") << at;
      std::set<std::string> listed;
      for (const auto& [path, stamp] : *state->Files) listed.insert(path);
      std::set<std::string> release;
      for (const auto& f : v2) release.insert(f.Path);
      EXPECT_EQ(listed, release) << at;
      EXPECT_FALSE(fs::exists(root / ".orv/journal.json")) << at;
    }
  }
}
