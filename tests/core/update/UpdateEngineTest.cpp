/*
 * Tests the game update from signed channel pointer to installed files, against two local mirrors
 * and a temporary install folder. A run goes through FetchPointer, then Check, which also replays
 * a journal left by an interrupted apply, and, unless the install is up to date, Update. What
 * carries over between runs lies on disk: the state file with its stamps, the staging folder, the
 * journal and the anti-rollback floor. Tests therefore damage or prepare those files between the
 * steps, or build a second engine on the same folder to stand for a restarted launcher. Results
 * are read from the disk, the log, the progress reports and the mirrors' request lists.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "core/Errors.h"
#include "core/Log.h"
#include "core/PathUtil.h"
#include "core/io/SafeFs.h"
#include "core/net/ServerUnreachableException.h"
#include "core/protocol/ObjectKeys.h"
#include "core/protocol/ProtocolJson.h"
#include "core/update/UpdateEngine.h"
#include "platform/ChildProcess.h"
#include "core/update/UpdateException.h"
#include "tests/support/ChannelBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SafeFsSeam.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestChannel.h"
#include "tests/support/TestData.h"
#include "tests/support/TestMirror.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::update;
using orv::tests::ChannelBuilder;
using orv::tests::Fault;
using orv::tests::ReadFile;
using orv::tests::TestMirror;
using orv::tests::WriteFile;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Holds one channel, one install folder and one progress list, which all engines made by a test
// share. Nothing is published at the start, so each test decides what the mirrors offer.
class UpdateEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_config.Channel = "live";
    m_config.TargetPlatform = GamePlatform::Linux;
    // The engine gets the public half of the key the builder holds, so pointers signed by that
    // builder pass its check.
    m_config.PublicKeyPem = m_channel.Builder.Key().PublicKeyPem();
    m_config.Mirrors = m_channel.Urls();
  }

  void Publish(const std::string& version, const std::vector<ChannelBuilder::File>& files,
               ChannelBuilder::Encoding encoding = ChannelBuilder::Encoding::Smaller) {
    m_channel.PublishGame(version, files, encoding);
  }
  std::unique_ptr<UpdateEngine> Engine(std::function<std::int64_t(const fs::path&)> freeBytes = {},
                                       std::function<std::chrono::steady_clock::time_point()> now = {}) {
    UpdateEngine::Options options;
    // The limits are long so that a slow machine does not trip them, while the pauses and backoff
    // are short so that retries cost little time.
    options.ChannelAttemptLimit = 30s;
    options.ChannelPassPause = 10ms;
    options.StallTimeout = 30s;
    options.BackoffBase = 10ms;
    // Left empty, both hooks keep the engine's own behaviour; the disk space tests and the
    // throttling test fill them in.
    options.FreeBytes = std::move(freeBytes);
    options.Now = std::move(now);
    auto engine = std::make_unique<UpdateEngine>(m_config, m_layout, m_http, options);
    engine->AddProgressHandler([this](const UpdateProgress& p) {
      // Reports may arrive while another thread reads the list, as the cancelling thread does in
      // the resume test.
      std::lock_guard lock(m_progressMutex);
      m_progress.push_back(p);
    });
    return engine;
  }
  // Check and, when needed, update, as one run of the application does.
  CheckResult Run(UpdateEngine& engine, VerifyMode mode = VerifyMode::Fast, const CancellationToken& cancel = {}) {
    auto pointer = engine.FetchPointer(cancel);
    auto check = engine.Check(pointer, mode, cancel);
    // An up-to-date check skips Update altogether, so whatever such a run repairs or records must
    // have been done by Check.
    if (!check.UpToDate()) engine.Update(check, cancel);
    return check;
  }
  fs::path Game() const { return m_layout.Root() / "Game"; }
  protocol::InstallState State() const {
    // Reads and parses the file anew at each call, so tests see what was written to disk, not what
    // an engine holds in memory. A missing or damaged file is not handled here.
    return *protocol::ProtocolJson::Read<protocol::InstallState>(ReadFile(m_layout.State()));
  }
  std::vector<std::string> GameFiles() const {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(Game()); it != fs::recursive_directory_iterator(); ++it)
      out.push_back(fs::relative(it->path(), Game()).string() + (it->is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
  }

  orv::tests::TempDir m_dir;
  orv::tests::LogCapture m_log{m_dir / "logs"};
  orv::tests::TestChannel m_channel;
  LauncherConfig m_config;
  InstallLayout m_layout{"Game", m_dir / "Orvandel"};
  // Shared ownership, because several engines in one test use the same client.
  std::shared_ptr<net::HttpClient> m_http =
      std::make_shared<net::HttpClient>(net::HttpClientSettings{"OrvandelLauncher/1.0.7", TestMirror::CaFile()});
  std::mutex m_progressMutex;
  std::vector<UpdateProgress> m_progress;
};

}  // namespace

TEST_F(UpdateEngineTest, FreshInstallThenUpdateWithEveryKindOfChange) {
  // Random bytes hardly compress and repeated letters compress very well, so under the default
  // encoding both kinds of object are likely to be stored.
  const std::string big = orv::tests::RandomBytes(700'000, 1), text(200'000, 't');
  Publish("1.0", {{"KeltoClient.x86_64", "client v1"},
                  {"data/big.bin", big},
                  {"data/text.txt", text},
                  {"old/deep/nested/gone.bin", "obsolete"},
                  {"renamed-from.bin", "moving"},
                  {"same.bin", "unchanged"}});
  auto engine = Engine();
  auto first = Run(*engine);
  // Nothing is installed yet, so all six published files count as missing.
  EXPECT_EQ(first.Verify.Missing.size(), 6u);
  EXPECT_EQ(ReadFile(Game() / "data/big.bin"), big);
  EXPECT_EQ(State().Version, "1.0");
  // A completed apply removes its staging folder and journal; a journal still there would make the
  // next check replay it.
  EXPECT_FALSE(fs::exists(m_layout.Staging()));
  EXPECT_FALSE(fs::exists(m_layout.Journal()));
  EXPECT_NE(m_log.Text().find("INFO  updated to 1.0: 6 files, 0 removed"), std::string::npos);

  // v2: one file changed, one added twice (one download), one renamed, a nested one removed.
  Publish("2.0", {{"KeltoClient.x86_64", "client v2"},
                  {"data/big.bin", big},
                  {"data/text.txt", text},
                  {"renamed-to.bin", "moving"},
                  {"same.bin", "unchanged"},
                  {"added/one.bin", "twin"},
                  {"added/two.bin", "twin"}});
  // Forgets the requests of the first install, so the count below covers the second release alone.
  m_channel.A.ClearRequests();
  m_channel.B.ClearRequests();
  auto second = Run(*engine);
  // A rename is not recognised as such: the old path becomes obsolete and the new path is missing.
  EXPECT_EQ(second.Obsolete, (std::vector<std::string>{"old/deep/nested/gone.bin", "renamed-from.bin"}));
  // The four are the changed client, the renamed file and the two twins.
  EXPECT_EQ(second.Verify.Missing.size(), 4u);
  // The whole old/deep/nested chain is gone, so folders emptied by a removal are removed as well.
  EXPECT_EQ(GameFiles(), (std::vector<std::string>{"KeltoClient.x86_64", "added/", "added/one.bin", "added/two.bin",
                                                   "data/", "data/big.bin", "data/text.txt", "renamed-to.bin",
                                                   "same.bin"}));
  EXPECT_EQ(ReadFile(Game() / "KeltoClient.x86_64"), "client v2");
  // The twins were fetched once; nothing unchanged was fetched again.
  size_t objectRequests = 0;
  for (const auto& r : m_channel.A.Requests())
    if (r.Path.rfind("/objects/", 0) == 0) ++objectRequests;
  // Four missing files share three contents, "client v2", "moving" and "twin", and an object is
  // named by its hash. The renamed file is downloaded again under its new path.
  EXPECT_EQ(objectRequests, 3u);
  auto state = State();
  EXPECT_EQ(state.Version, "2.0");
  EXPECT_EQ(state.Files->size(), 7u);
  EXPECT_FALSE(state.Files->count("renamed-from.bin"));
  EXPECT_NE(m_log.Text().find("INFO  updated to 2.0: 4 files, 2 removed"), std::string::npos);

  // A third run finds everything in place without hashing.
  auto third = Run(*engine);
  EXPECT_TRUE(third.UpToDate());
  // The stamps in the state file still match the files, so a fast check has no reason to read
  // their contents.
  EXPECT_EQ(third.Verify.BytesHashed, 0);
}

TEST_F(UpdateEngineTest, PlainAndBrotliObjectsBothArriveIntact) {
  // One file shrinks under Brotli and the other does not, so the reader has to cope with both
  // outcomes.
  const std::string compressible(300'000, 'z'), random = orv::tests::RandomBytes(300'000, 2);
  Publish("1.0", {{"a.bin", compressible}, {"b.bin", random}}, ChannelBuilder::Encoding::Brotli);
  auto engine = Engine();
  Run(*engine);
  EXPECT_EQ(ReadFile(Game() / "a.bin"), compressible);
  EXPECT_EQ(ReadFile(Game() / "b.bin"), random);
  bool sawBr = false;
  for (const auto& r : m_channel.A.Requests()) sawBr |= r.Path.ends_with(".br");
  EXPECT_TRUE(sawBr);
}

TEST_F(UpdateEngineTest, CorruptObjectOnOneMirrorIsFetchedFromTheOther) {
  const std::string content = orv::tests::RandomBytes(400'000, 3);
  Publish("1.0", {{"a.bin", content}}, ChannelBuilder::Encoding::Raw);
  // Only mirror A serves wrong bytes. The fault is bound to the object's path, so the pointer and
  // manifest still arrive intact from it.
  m_channel.A.SetFault("/" + protocol::ObjectKeys::For(orv::tests::Sha256Hex(content), "raw"), {.What = Fault::Kind::WrongBytes});
  auto engine = Engine();
  Run(*engine);
  EXPECT_EQ(ReadFile(Game() / "a.bin"), content);
  // The bad copy must be noticed by its hash and logged as a failed attempt, not merely happen to
  // be avoided.
  EXPECT_NE(m_log.Text().find("attempt 1 via 127.0.0.1: hash mismatch"), std::string::npos) << m_log.Text();
}

TEST_F(UpdateEngineTest, CancelledDownloadResumesWhereItStopped) {
  const std::string content = orv::tests::RandomBytes(2'000'000, 4);
  Publish("1.0", {{"big.bin", content}}, ChannelBuilder::Encoding::Raw);
  const std::string objectPath = "/" + protocol::ObjectKeys::For(orv::tests::Sha256Hex(content), "raw");
  // Both mirrors are slowed, so that switching to the other one cannot finish the file before the
  // cancel arrives.
  m_channel.A.SetFault(objectPath, {.What = Fault::Kind::Slow, .Bytes = 100'000, .Delay = 50ms});
  m_channel.B.SetFault(orv::tests::TestChannel::PathOnB(objectPath.substr(1)), {.What = Fault::Kind::Slow, .Bytes = 100'000, .Delay = 50ms});
  auto engine = Engine();
  CancellationSource cancel;
  std::thread canceller([&] {
    for (;;) {
      // Sleeps before taking the lock, so the progress handler is not held up while this thread
      // waits.
      std::this_thread::sleep_for(20ms);
      std::lock_guard lock(m_progressMutex);
      if (!m_progress.empty() && m_progress.back().Phase == UpdatePhase::Downloading && m_progress.back().Done > 300'000)
        break;
    }
    // Reached only after the lock is released, so a report triggered by the cancel can still enter
    // the handler.
    cancel.Cancel();
  });
  EXPECT_THROW(Run(*engine, VerifyMode::Fast, cancel.Token()), OperationCanceledException);
  // Joined before the checks, since a thread object destroyed while still joinable ends the whole
  // program.
  canceller.join();
  // A partial download stays in staging and must not appear under the game path.
  EXPECT_FALSE(fs::exists(Game() / "big.bin"));
  m_channel.A.ClearFaults();
  m_channel.B.ClearFaults();
  // Drops the first run's reports, so the first Downloading report found below belongs to the
  // resumed run.
  m_progress.clear();
  // A new engine has no memory of the first attempt, so it can only resume from what is on disk.
  auto resumed = Engine();
  Run(*resumed);
  EXPECT_EQ(ReadFile(Game() / "big.bin"), content);
  auto requests = m_channel.A.RequestsFor(objectPath);
  ASSERT_FALSE(requests.empty());
  // rfind with position 0 tests for a prefix; the last request must ask for a range instead of the
  // whole object.
  EXPECT_EQ(requests.back().Range.rfind("bytes=", 0), 0u);  // resumed with a range
  // The bar started at what the disk held.
  auto firstDownload = std::find_if(m_progress.begin(), m_progress.end(),
                                    [](const UpdateProgress& p) { return p.Phase == UpdatePhase::Downloading; });
  ASSERT_NE(firstDownload, m_progress.end());
  EXPECT_GT(firstDownload->Done, 0);
}

TEST_F(UpdateEngineTest, RunningGameBlocksTheApplyButKeepsTheDownload) {
  Publish("1.0", {{"KeltoClient.x86_64", "v1"}, {"a.bin", "a1"}});
  auto engine = Engine();
  Run(*engine);
  // The client is the same in both releases, so the only published change is a.bin.
  Publish("2.0", {{"KeltoClient.x86_64", "v1"}, {"a.bin", "a2"}});
  // A real game process from the game folder.
  fs::copy_file("/bin/sleep", Game() / "KeltoClient.x86_64", fs::copy_options::overwrite_existing);
  auto pointer = engine->FetchPointer({});
  auto check = engine->Check(pointer, VerifyMode::Fast, {});
  // Started after the check and before the update, so the refusal has to come from Update itself.
  auto game = orv::platform::ChildProcess::Start(Game() / "KeltoClient.x86_64", {"30"}, Game());
  try {
    engine->Update(check, {});
    FAIL();
  } catch (const UpdateException& e) {
    EXPECT_STREQ(e.what(), "Close the game before updating.");
  }
  game.KillTree();
  game.WaitForExit(10s);
  // The installed file and the recorded version are untouched, because the refusal comes before
  // the first move.
  EXPECT_EQ(ReadFile(Game() / "a.bin"), "a1");
  EXPECT_EQ(State().Version, "1.0");
  // Staged objects are named by the hash of their content, so the next attempt can pick this one
  // up without a download.
  EXPECT_TRUE(fs::exists(m_layout.Staging() / orv::tests::Sha256Hex("a2")));
}

TEST_F(UpdateEngineTest, DiskSpaceRefusal) {
  Publish("1.0", {{"a.bin", std::string(1000, 'a')}}, ChannelBuilder::Encoding::Raw);
  // Raw storage makes the stored size equal to the file size, so both terms are 1000 and the limit
  // can be hit to the byte.
  const std::int64_t need = 1000 + 1000 + UpdateEngine::DiskMargin;
  {
    // One byte short must be refused; the second engine below gets exactly the needed amount and
    // must pass.
    auto engine = Engine([&](const fs::path&) { return need - 1; });
    auto check = engine->Check(engine->FetchPointer({}), VerifyMode::Fast, {});
    try {
      engine->Update(check, {});
      FAIL();
    } catch (const UpdateException& e) {
      // Rounding to one decimal hides the missing byte, so both figures read 0.5 GB.
      EXPECT_EQ(std::string(e.what()).rfind("Not enough disk space: 0.5 GB needed, 0.5 GB free on /", 0), 0u) << e.what();
    }
    // Refused before anything is written: not even the staging folder is created.
    EXPECT_FALSE(fs::exists(m_layout.Staging()));
  }
  auto engine = Engine([&](const fs::path&) { return need; });
  EXPECT_NO_THROW(Run(*engine));
  // 3 times 2^29 is 1,610,612,736 bytes, which is 1.5 times 2^30, so a GB here is a binary one.
  EXPECT_EQ(UpdateEngine::Gb(3LL << 29), "1.5 GB");
}

TEST_F(UpdateEngineTest, SizesAtTheEndOfTheRangeNeedMoreRoomThanAnyDisk) {
  // Two files whose signed sizes would overflow every sum of the update's room and total.
  Publish("1.0", {{"a.bin", "a"}}, ChannelBuilder::Encoding::Raw);
  // One byte less than the largest value, so a need that stops at INT64_MAX instead of wrapping
  // round is still too big.
  auto engine = Engine([](const fs::path&) { return INT64_MAX - 1; });
  // The check runs on a real release and its result is altered afterwards, because no published
  // file could have such a size.
  auto check = engine->Check(engine->FetchPointer({}), VerifyMode::Fast, {});
  protocol::ManifestFile huge = check.Verify.Missing.at(0);
  huge.Size = huge.Stored = INT64_MAX;
  huge.Sha256 = std::string(64, 'a');
  check.Verify.Missing = {huge, huge};
  // Different hashes keep the two from counting as one object, as twins with equal content would,
  // so their sizes really are added.
  check.Verify.Missing[1].Sha256 = std::string(64, 'b');
  check.Verify.Missing[1].Path = "b.bin";
  try {
    engine->Update(check, {});
    FAIL();
  } catch (const UpdateException& e) {
    // 2^63 bytes divided by 2^30 is 2^33, or 8,589,934,592; a sum that wrapped round would show a
    // negative or small number.
    EXPECT_EQ(std::string(e.what()).rfind("Not enough disk space: 8589934592.0 GB needed, 8589934592.0 GB free", 0), 0u)
        << e.what();
  }
}

TEST_F(UpdateEngineTest, NoMirrorAnsweringIsServerUnreachable) {
  auto engine = Engine();
  // Nothing was published, so the mirrors run but have no pointer to give, which counts as no
  // server being reachable.
  EXPECT_THROW(engine->FetchPointer({}), net::ServerUnreachableException);
}

TEST_F(UpdateEngineTest, NoReleaseForThePlatform) {
  // Publishes a valid signed pointer that lists no game, so the fetch succeeds and the refusal
  // comes from Check.
  m_channel.A.PutAll(m_channel.Builder.Publish(), "/");
  auto engine = Engine();
  auto pointer = engine->FetchPointer({});
  try {
    engine->Check(pointer, VerifyMode::Fast, {});
    FAIL();
  } catch (const UpdateException& e) {
    EXPECT_STREQ(e.what(), "Orvandel for Linux is not available yet. Please check the website for news.");
  }
}

TEST_F(UpdateEngineTest, InterruptedApplyIsReplayedAndVerifiedInFull) {
  Publish("1.0", {{"a.bin", "alpha"}, {"b.bin", "beta"}});
  auto engine = Engine();
  Run(*engine);
  // An apply that stopped after writing its journal: one staged object still waiting.
  protocol::ApplyJournal journal;
  journal.Version = "1.0";
  // The move names the staged object by hash and its target by path; b.bin is not part of the
  // interrupted work.
  journal.Moves = std::vector<protocol::JournalMove>{{orv::tests::Sha256Hex("alpha"), "a.bin"}};
  journal.Deletes = std::vector<std::string>{};
  io::SafeFs::WriteJsonAtomic(m_layout.Journal(), protocol::ProtocolJson::Write(journal));
  // The content is now in the staging folder alone, so a.bin can only return through the replay.
  fs::remove(Game() / "a.bin");
  WriteFile(m_layout.Staging() / orv::tests::Sha256Hex("alpha"), "alpha");
  auto check = engine->Check(engine->FetchPointer({}), VerifyMode::Fast, {});
  // The replay happens inside Check, before it compares files, so nothing is left for Update to
  // do.
  EXPECT_TRUE(check.UpToDate());
  EXPECT_FALSE(fs::exists(m_layout.Journal()));
  EXPECT_EQ(ReadFile(Game() / "a.bin"), "alpha");
  EXPECT_NE(m_log.Text().find("WARN  resuming interrupted apply of 1.0"), std::string::npos);
  // A fast check was asked for, but after a replay it becomes a full one. The 9 bytes hashed are
  // shown as 0 MB.
  EXPECT_NE(m_log.Text().find("INFO  verify Full: 2 files, 0 to fetch, hashed 0 MB in "), std::string::npos);
}

TEST_F(UpdateEngineTest, TargetTheReplayCouldNotFillIsNeverStampedIntact) {
  Publish("1.0", {{"a.bin", "old content"}});
  auto engine = Engine();
  Run(*engine);
  // Both contents are 11 bytes long, so the size alone cannot tell that a.bin still holds the old
  // release.
  Publish("2.0", {{"a.bin", "new content"}});
  auto check = engine->Check(engine->FetchPointer({}), VerifyMode::Fast, {});
  // The staged object vanishes after the download, while the journal is written (a second launcher
  // cleaned the staging folder): the replay cannot fill a.bin, which still holds the old release.
  const fs::path staged = m_layout.Staging() / orv::tests::Sha256Hex("new content");
  {
    orv::tests::SafeFsSeam seam;
    seam.Fail([&](std::string_view step, const fs::path& path) {
      // Hooked to the write of the journal's temporary file: the download is complete by then, and
      // no move has started yet.
      if (step == "write" && path.filename() == "journal.json.tmp") fs::remove(staged);
    });
    EXPECT_THROW(engine->Update(check, {}), IoException);
  }
  EXPECT_EQ(ReadFile(Game() / "a.bin"), "old content");
  // The stamp is dropped although the old file is still there, so the next check cannot accept it
  // unread.
  EXPECT_FALSE(State().Files->count("a.bin"));  // never stamped as holding the new release
  EXPECT_TRUE(fs::exists(m_layout.Journal()));  // the next check replays
  EXPECT_EQ(State().Version, "1.0");
  // The next run replays, verifies in full, fetches the file and ends up intact.
  auto next = Run(*engine);
  EXPECT_FALSE(next.UpToDate());
  EXPECT_EQ(ReadFile(Game() / "a.bin"), "new content");
  EXPECT_EQ(State().Version, "2.0");
}

TEST_F(UpdateEngineTest, ObsoleteFileThatCouldNotBeDeletedStaysInTheState) {
  Publish("1.0", {{"keep.bin", "k"}, {"old.bin", "o"}});
  auto engine = Engine();
  Run(*engine);
  Publish("2.0", {{"keep.bin", "k"}, {"new.bin", "n"}});
  {
    // The fault lasts as long as this block, so the later run can delete the file.
    orv::tests::SafeFsSeam seam;  // the delete is retried without waiting, then given up
    seam.Fail([](std::string_view step, const fs::path& path) {
      if (step == "unlink" && path.filename() == "old.bin") throw IoException(IoErrorKind::Other, "busy");
    });
    // A failed delete is only a warning: the update goes through and 2.0 is installed.
    Run(*engine);
  }
  EXPECT_NE(m_log.Text().find("WARN  could not delete obsolete old.bin: busy"), std::string::npos);
  EXPECT_TRUE(fs::exists(Game() / "old.bin"));
  // The entry has to stay, because obsolete files are found by comparing the state with the
  // release; without it the file would be forgotten for good.
  EXPECT_TRUE(State().Files->count("old.bin"));
  auto again = Run(*engine);
  // The release is unchanged, yet the leftover entry alone keeps the install from being up to
  // date, so Update runs and retries the delete.
  EXPECT_EQ(again.Obsolete, std::vector<std::string>{"old.bin"});
  EXPECT_FALSE(fs::exists(Game() / "old.bin"));
  EXPECT_FALSE(State().Files->count("old.bin"));
}

TEST_F(UpdateEngineTest, PointerWithTheSameSequenceDoesNotRewriteTheState) {
  Publish("1.0", {{"a.bin", "a"}});
  auto engine = Engine();
  // The first fetch already creates the state file, before any check or install.
  engine->FetchPointer({});
  ASSERT_TRUE(fs::exists(m_layout.State()));
  auto written = fs::last_write_time(m_layout.State());
  // Setting the time back an hour makes a rewrite visible even where the file system's time steps
  // are coarse.
  fs::last_write_time(m_layout.State(), written - 1h);
  engine->FetchPointer({});
  EXPECT_EQ(fs::last_write_time(m_layout.State()), written - 1h);
}

TEST_F(UpdateEngineTest, ReportsAreThrottledButPhaseChangesAndCompletionsPass) {
  auto now = std::chrono::steady_clock::now();
  // The engine reads the test's own clock variable by reference, so time moves only where the test
  // moves it.
  auto engine = Engine({}, [&] { return now; });
  engine->Report(UpdatePhase::Verifying, 0, 100, 0);   // new phase: forced
  now += 99ms;
  engine->Report(UpdatePhase::Verifying, 10, 100, 0);  // within 100 ms: dropped
  engine->Report(UpdatePhase::Verifying, 100, 100, 0); // completed: forced
  engine->Report(UpdatePhase::Downloading, 0, 0, 0);   // new phase: forced
  now += 99ms;
  // With a total of 0 a report never counts as completed, although 5 is more than 0.
  engine->Report(UpdatePhase::Downloading, 5, 0, 0);   // no total: dropped
  now += 1ms;
  // Exactly 100 ms since the last report that passed, so the limit itself is enough.
  engine->Report(UpdatePhase::Downloading, 6, 0, 0);   // the interval has passed
  // Passed are 0 and 100 of Verifying, then 0 and 6 of Downloading; the reports with 10 and 5 were
  // dropped.
  ASSERT_EQ(m_progress.size(), 4u);
  EXPECT_EQ(m_progress[1].Done, 100);
  EXPECT_EQ(m_progress[2].Phase, UpdatePhase::Downloading);
  EXPECT_EQ(m_progress[3].Done, 6);
  // An unknown total gives 0 instead of a division by zero.
  EXPECT_EQ(m_progress[3].Fraction(), 0);
}

TEST_F(UpdateEngineTest, ReleaseWithAPathOutsideTheGameFolderIsRefusedBeforeAnyChange) {
  // One bad path rejects the whole release, including the harmless a.bin.
  Publish("1.0", {{"a.bin", "a"}, {"../escape.bin", "outside"}});
  auto engine = Engine();
  auto pointer = engine->FetchPointer({});
  // Taken after the fetch, which writes the state file itself; from here on the refused check must
  // not change it.
  const std::string stateBefore = ReadFile(m_layout.State());
  try {
    engine->Check(pointer, VerifyMode::Fast, {});
    FAIL();
  } catch (const InvalidDataException& e) {
    EXPECT_STREQ(e.what(), "illegal path '../escape.bin'");
  }
  // This is where the path would lead from the game folder: one level up, into the install root.
  EXPECT_FALSE(fs::exists(m_layout.Root() / "escape.bin"));
  EXPECT_EQ(ReadFile(m_layout.State()), stateBefore);
}

TEST_F(UpdateEngineTest, EmptyFilesAndATwiceListedPathInstallConsistently) {
  // An empty file has to be created and recorded like any other, and the same path appears with
  // two different contents.
  Publish("1.0", {{"empty.bin", ""}, {"twice.bin", "first"}, {"twice.bin", "second"}});
  auto engine = Engine();
  EXPECT_NO_THROW(Run(*engine));
  EXPECT_EQ(ReadFile(Game() / "empty.bin"), "");
  EXPECT_EQ(State().Files->at("empty.bin").Size, 0);
  // The release contradicts itself; its last listing wins, and the next run finds nothing to do.
  EXPECT_EQ(ReadFile(Game() / "twice.bin"), "second");
  // The recorded hash must follow the same listing as the file on disk, or the next check would
  // report a difference.
  EXPECT_EQ(*State().Files->at("twice.bin").Sha256, orv::tests::Sha256Hex("second"));
  EXPECT_FALSE(fs::exists(m_layout.Journal()));
  m_channel.A.ClearRequests();
  // Full mode hashes the contents, so a mismatch between the two listings could not hide behind a
  // matching stamp.
  auto second = Run(*engine, VerifyMode::Full);
  EXPECT_TRUE(second.UpToDate());
  for (const auto& r : m_channel.A.Requests()) EXPECT_NE(r.Path.rfind("/objects/", 0), 0u) << r.Path;
  EXPECT_EQ(ReadFile(Game() / "twice.bin"), "second");
}

TEST_F(UpdateEngineTest, DamagedStateFileIsTreatedAsNewAndTheInstallVerified) {
  Publish("1.0", {{"a.bin", "alpha"}, {"b.bin", "beta"}});
  auto engine = Engine();
  Run(*engine);
  // Cut off in the middle of the JSON, as after an interrupted write.
  WriteFile(m_layout.State(), "{\"schema\":1,\"files\":{");
  auto check = Run(*engine);
  EXPECT_TRUE(check.UpToDate());
  // "alpha" has 5 bytes and "beta" 4.
  EXPECT_EQ(check.Verify.BytesHashed, 9);  // no stamp to trust: everything hashed
  EXPECT_NE(m_log.Text().find("WARN  unreadable state.json: "), std::string::npos) << m_log.Text();
  // The install was up to date, so Update did not run; Check itself must have rebuilt the version
  // and the stamps.
  EXPECT_EQ(State().Version, "1.0");
  EXPECT_EQ(State().Files->size(), 2u);
}

// The anti-rollback floor never goes down: an older, validly signed pointer stays refused whatever
// happened to the state file in between.
TEST_F(UpdateEngineTest, OlderPointerStaysRefusedWhateverHappensToTheStateFile) {
  // A second copy of the floor, kept outside the state file, so that losing the state alone does
  // not lower it.
  const std::string floorFile = (m_layout.Meta() / UpdateEngine::FloorFileName).string();
  const struct Row {
    const char* name;
    std::function<void(UpdateEngine&)> spoil;  // runs after the newer release is installed
  } rows[] = {
      {"a failed read of a good state file ends the run",
       [&](UpdateEngine& engine) {
         // Declared inside the function, so reads work again before the new engine is tried.
         orv::tests::SafeFsSeam seam;
         seam.Fail([&](std::string_view step, const fs::path& path) {
           if (step == "read" && path == m_layout.State()) throw IoException(IoErrorKind::Other, "read error");
         });
         // A read error says nothing about the content, so the file must not be treated as damaged
         // and replaced by an empty state.
         EXPECT_THROW(Run(engine), IoException);
       }},
      {"a truncated state file", [&](UpdateEngine&) { WriteFile(m_layout.State(), "{\"schema\":1,\"lastSeq\""); }},
      {"a check after the state and its second copy were lost",
       [&](UpdateEngine& engine) {
         // Fetched before both copies are lost, so the sequence survives only in this pointer, and
         // Check has to write it back to disk.
         auto pointer = engine.FetchPointer({});
         WriteFile(m_layout.State(), "{\"sch");
         fs::remove(floorFile);
         engine.Check(pointer, VerifyMode::Fast, {});
       }},
  };
  Publish("1.0", {{"a.bin", "one"}});
  // Keeps the signed files of 1.0, so that the genuine old pointer can be served again later.
  const auto older = m_channel.Builder.Publish();
  const std::string pointerPath = m_channel.Builder.PointerPath();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts each row from an empty install, so the floor recorded for the previous row cannot
    // help this one.
    fs::remove_all(m_layout.Root());
    Publish("2.0", {{"a.bin", "two"}});
    auto engine = Engine();
    Run(*engine);
    ASSERT_EQ(ReadFile(Game() / "a.bin"), "two");
    row.spoil(*engine);
    // Replaces the pointer alone. Its signature is still valid, so the sequence is the only ground
    // for refusing it.
    m_channel.Serve({{pointerPath, older.at(pointerPath)}});
    // A new engine holds no sequence in memory, so the refusal has to rest on what the disk says.
    auto fresh = Engine();
    // A refused pointer counts like a mirror without an answer; with none left, the fetch ends as
    // unreachable.
    EXPECT_THROW(fresh->FetchPointer({}), net::ServerUnreachableException);
    EXPECT_NE(m_log.Text().find("refusing to downgrade"), std::string::npos);
    EXPECT_EQ(ReadFile(Game() / "a.bin"), "two");
  }
}

// An apply of 2.0 interrupted, and the launcher next meets 3.0, which dropped a file that 2.0 added:
// the replay's files are recorded like any installed one, so the obsolete rule removes that file.
TEST_F(UpdateEngineTest, FileThatAReplayOfAnOlderReleasePutInPlaceIsRemovedWhenNoLongerListed) {
  Publish("1.0", {{"a.bin", "a1"}});
  auto engine = Engine();
  Run(*engine);
  // Version 2.0 is never published here, so the journal and the staged objects are all the engine
  // can learn about it.
  protocol::ApplyJournal journal;
  journal.Version = "2.0";
  journal.Moves = std::vector<protocol::JournalMove>{{orv::tests::Sha256Hex("a2"), "a.bin"},
                                                     {orv::tests::Sha256Hex("added"), "added/new.bin"}};
  journal.Deletes = std::vector<std::string>{};
  io::SafeFs::WriteJsonAtomic(m_layout.Journal(), protocol::ProtocolJson::Write(journal));
  WriteFile(m_layout.Staging() / orv::tests::Sha256Hex("a2"), "a2");
  WriteFile(m_layout.Staging() / orv::tests::Sha256Hex("added"), "added");

  Publish("3.0", {{"a.bin", "a3"}});
  // The check first completes 2.0 from staging, which gives a2 and added/new.bin, and only then
  // compares the install with 3.0.
  auto check = Run(*engine);
  EXPECT_EQ(check.Obsolete, std::vector<std::string>{"added/new.bin"});
  // The folder added/ disappears together with its only file.
  EXPECT_EQ(GameFiles(), std::vector<std::string>{"a.bin"});
  EXPECT_EQ(ReadFile(Game() / "a.bin"), "a3");
  EXPECT_EQ(State().Files->size(), 1u);
  EXPECT_TRUE(Run(*engine).UpToDate());
}

// A Linux client runs only with its execute bits: the release's executable and the files flagged "exec"
// get them when installed, and an install that lost them gets them back at the next check; nothing else
// becomes executable.
TEST_F(UpdateEngineTest, TheClientAndFlaggedFilesAreInstalledExecutable) {
  // The third field flags the helper as executable; the client has no flag and must get the bits
  // from its role in the release.
  Publish("1.0", {{"KeltoClient.x86_64", "client"}, {"tools/helper.sh", "helper", true}, {"data.bin", "data"}});
  auto engine = Engine();
  Run(*engine);
  auto mode = [&](const char* path) { return fs::status(Game() / path).permissions() & fs::perms::all; };
  const auto exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  // Masking and comparing with all three bits demands execute permission for owner, group and
  // others, not just one of them.
  EXPECT_EQ(mode("KeltoClient.x86_64") & exec, exec);
  EXPECT_EQ(mode("tools/helper.sh") & exec, exec);
  EXPECT_EQ(mode("data.bin") & exec, fs::perms::none);

  // Changes the mode but not the content, so the file still matches the release.
  fs::permissions(Game() / "KeltoClient.x86_64", exec, fs::perm_options::remove);
  // Up to date means that Update was skipped, so the bits were restored by Check.
  EXPECT_TRUE(Run(*engine).UpToDate());
  EXPECT_EQ(mode("KeltoClient.x86_64") & exec, exec);
}

// A path whose letter case changes: on this file system the two spellings are two files, and after the
// update only the new one is left; the path is still not obsolete.
TEST_F(UpdateEngineTest, PathWhoseLetterCaseChangesLeavesOnlyTheNewSpelling) {
  Publish("1.0", {{"Data/x.bin", "x"}, {"keep.bin", "k"}});
  auto engine = Engine();
  Run(*engine);
  Publish("2.0", {{"data/x.bin", "x"}, {"keep.bin", "k"}});
  auto check = Run(*engine);
  // The recorded path is compared without regard to case, so the old spelling still counts as
  // listed.
  EXPECT_TRUE(check.Obsolete.empty());
  // The old folder Data/ must be gone too, not just the file inside it.
  EXPECT_EQ(GameFiles(), (std::vector<std::string>{"data/", "data/x.bin", "keep.bin"}));
  std::vector<std::string> recorded;
  // Held in a variable so that the map is still alive while the loop runs over it.
  const auto state = State();
  for (const auto& [path, stamp] : *state.Files) recorded.push_back(path);
  EXPECT_EQ(recorded, (std::vector<std::string>{"data/x.bin", "keep.bin"}));
  EXPECT_TRUE(Run(*engine).UpToDate());
}

TEST_F(UpdateEngineTest, StateFileChangedBetweenTheStepsOfARunIsReadAgain) {
  Publish("1.0", {{"KeltoClient.x86_64", "client"}, {"a.bin", "a"}});
  auto engine = Engine();
  Run(*engine);
  const auto pointer = engine->FetchPointer({});
  // Another writer records a file between the pointer fetch and the check: the check must see it.
  auto state = State();
  (*state.Files)["extra.bin"] = protocol::FileStamp{1, 1, orv::tests::Sha256Hex("x")};
  // Written directly, past the engine, which has already loaded the state for its fetch. The entry
  // names a file that neither the release nor the disk has.
  WriteFile(m_layout.State(), protocol::ProtocolJson::Write(state));
  const auto check = engine->Check(pointer, VerifyMode::Fast, {});
  // Listed in the state but not in the release makes it obsolete; a copy kept from the fetch would
  // have missed it.
  EXPECT_EQ(check.Obsolete, std::vector<std::string>{"extra.bin"});
  // Check merely reports the obsolete entry; it stays in the state until an update removes it.
  EXPECT_EQ(engine->LoadState().Files->count("extra.bin"), 1u);
}
