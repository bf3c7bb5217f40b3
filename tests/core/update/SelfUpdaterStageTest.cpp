/*
 * Runs a self-update the way a Linux launcher would: builds go onto a local HTTPS mirror, the
 * target is picked from the channel pointer, downloaded into the staging folder and swapped over
 * the launcher file. A test publishes first, because PublishedTarget both uploads the objects and
 * returns the target that StageAndSwap and ObjectPath work on. The folder listing, the byte
 * counter and the mirror's request log then show what the update did. A failed or cancelled
 * download has to leave the launcher file as it was.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/PathUtil.h"
#include "core/net/HttpClient.h"
#include "core/net/MirrorSet.h"
#include "core/net/ObjectDownloader.h"
#include "core/protocol/ObjectKeys.h"
#include "core/update/SelfUpdater.h"
#include "core/update/UpdateException.h"
#include "tests/support/ChannelBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMirror.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::update;
using orv::launcher::core::protocol::ChannelPointer;
using orv::launcher::core::protocol::LauncherRef;
using orv::tests::ChannelBuilder;
using orv::tests::ChannelKey;
using orv::tests::ReadFile;
using orv::tests::TempDir;
using orv::tests::TestMirror;
using orv::tests::WriteFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kOldImage = "the launcher that is running";

// A channel that publishes launcher builds on an HTTPS mirror, and an install whose launcher takes them.
class SelfUpdaterStageTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(m_exe, kOldImage); }
  void TearDown() override {
    // Everything is killed before anything is waited for, so no wait is spent on a child that was
    // not yet told to stop.
    for (auto& c : m_children) c.KillTree();
    for (auto& c : m_children) c.WaitForExit(30s);
  }

  // Publishes the channel as it stands and returns the build a Linux launcher targets.
  LauncherRef PublishedTarget() {
    m_mirror.PutAll(m_builder.Publish());
    auto target = SelfUpdater::Target(m_builder.Pointer());
    EXPECT_TRUE(target);
    return target.value_or(LauncherRef());
  }
  SelfUpdater::SwapResult StageAndSwap(const LauncherRef& target, const CancellationToken& token = {}) {
    return SelfUpdater::StageAndSwap(m_downloader, target, m_exe, [this](std::int64_t n) { m_bytes += n; }, token);
  }
  // Lower-cases the hash first, so the expected path stays the same when a test rewrites the
  // target's hash in upper case.
  std::string ObjectPath(const LauncherRef& target) const {
    return "/" + protocol::ObjectKeys::For(PathUtil::ToLowerAscii(*target.Sha256), *target.Enc);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_root)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets a test compare the whole listing.
    std::sort(names.begin(), names.end());
    return names;
  }

  orv::tests::SandboxHome m_home;
  TempDir m_dir;
  orv::tests::LogCapture m_log{m_dir / "logs"};
  const fs::path m_root = m_dir / "root";
  const fs::path m_exe = m_root / "OrvandelLauncher";
  // Members are built in declaration order: the mirror must exist before its URL goes into the
  // mirror set, and both the client and the set before the downloader that takes them.
  TestMirror m_mirror;
  net::HttpClient m_http{net::HttpClientSettings{"OrvandelLauncher/1.0.7", TestMirror::CaFile()}};
  net::MirrorSet m_mirrors{{m_mirror.Url()}};
  // The product's stall limit; short pauses between rounds, which the failed download sits through.
  net::ObjectDownloader m_downloader{m_http, m_mirrors, m_root / ".orv" / "staging", 30s, 10ms};
  ChannelBuilder m_builder{ChannelKey::Generate()};
  std::atomic<std::int64_t> m_bytes{0};
  std::vector<orv::platform::ChildProcess> m_children;
};

}  // namespace

TEST_F(SelfUpdaterStageTest, PublishedLinuxBuildIsFetchedSwappedInAndComesUp) {
  const std::string build = ReadFile(ORV_TEST_LAUNCHER);
  // The decoy carries the higher version, so picking the wrong platform's entry would show up
  // below as 9.9 instead of 1.0.8.
  m_builder.AddLauncher(&ChannelPointer::Launcher, "9.9", "a Windows build", ChannelBuilder::Encoding::Raw);
  m_builder.AddLauncher(&ChannelPointer::LauncherLinux, "1.0.8", build, ChannelBuilder::Encoding::Raw);
  LauncherRef target = PublishedTarget();
  ASSERT_EQ(target.Version, "1.0.8");
  ASSERT_TRUE(SelfUpdater::IsNewer(target, Version::Parse("1.0.7")));
  // Published in upper case: requested and checked under the lower-case hash all the same.
  for (char& c : *target.Sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  auto swap = StageAndSwap(target);
  EXPECT_EQ(swap, (SelfUpdater::SwapResult{m_exe, m_root / "OrvandelLauncher.old"}));
  EXPECT_EQ(ReadFile(m_exe), build);
  EXPECT_EQ(ReadFile(swap.Old), kOldImage);
  EXPECT_EQ(m_bytes.load(), target.Stored);
  EXPECT_TRUE(SelfUpdater::AlreadyRunning(target, m_exe));
  auto requests = m_mirror.Requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& r : requests) EXPECT_EQ(r.Path, ObjectPath(target));
  EXPECT_TRUE(fs::is_empty(m_root / ".orv" / "staging"));  // the staged object went into place

  // Set up before the relaunch, so the new process cannot report its start before there is
  // something to receive it.
  SelfUpdater::StartedSignal signal(::getpid());
  auto& process = m_children.emplace_back(SelfUpdater::Relaunch(swap.Exe, {"report"}));
  // The predicate lets the wait end early if the child dies, instead of using up the 60 seconds.
  EXPECT_TRUE(SelfUpdater::AwaitStarted(signal, [&] { return process.HasExited(); }, 60s, {}));
}

TEST_F(SelfUpdaterStageTest, BrotliStoredBuildIsDecodedBeforeTheSwap) {
  // 20,007 bytes, nearly all one letter, so the Brotli object is far smaller; the byte count below
  // must match that stored size, not the decoded one.
  const std::string build = std::string(20000, 'L') + "auncher";
  m_builder.AddLauncher(&ChannelPointer::LauncherLinux, "1.0.8", build, ChannelBuilder::Encoding::Brotli);
  LauncherRef target = PublishedTarget();
  ASSERT_EQ(target.Enc, "br");
  StageAndSwap(target);
  EXPECT_EQ(ReadFile(m_exe), build);
  EXPECT_EQ(m_bytes.load(), target.Stored);
}

TEST_F(SelfUpdaterStageTest, FailedOrCancelledDownloadLeavesTheLauncherAlone) {
  m_builder.AddLauncher(&ChannelPointer::LauncherLinux, "1.0.8", "new build", ChannelBuilder::Encoding::Raw);
  LauncherRef target = PublishedTarget();

  // Cancelled before the call while the object is still on the mirror, so only the token can cause
  // this failure.
  CancellationSource cancel;
  cancel.Cancel();
  EXPECT_THROW(StageAndSwap(target, cancel.Token()), OperationCanceledException);

  // The only mirror no longer has the object, so trying again in later rounds cannot help.
  m_mirror.Remove(ObjectPath(target));
  EXPECT_THROW(StageAndSwap(target), UpdateException);
  EXPECT_EQ(ReadFile(m_exe), kOldImage);
  EXPECT_EQ(Names(), (std::vector<std::string>{".orv", "OrvandelLauncher"}));
}
