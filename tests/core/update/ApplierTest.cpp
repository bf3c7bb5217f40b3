/*
 * Checks how Applier carries out an update journal: staged files named by their SHA-256 go to
 * their targets in the game folder, then obsolete files are deleted and emptied folders pruned.
 * Apply stores the journal before working through it, Replay works through one again after an
 * interruption, and Finish records the installed state and removes the journal. The fixture builds
 * a throwaway install root; Stage and Journal prepare the input, and the tests look at files,
 * inode numbers, progress and the log. File-system failures and the order of steps are observed
 * through SafeFsSeam.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "core/Errors.h"
#include "core/InstallLayout.h"
#include "core/Log.h"
#include "core/io/SafeFs.h"
#include "core/protocol/ProtocolJson.h"
#include "core/update/Applier.h"
#include "tests/support/ChannelBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SafeFsSeam.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::update;
using orv::tests::ReadFile;
using orv::tests::Sha256Hex;
using orv::tests::TempDir;
using orv::tests::WriteFile;
namespace fs = std::filesystem;

namespace {

class ApplierTest : public ::testing::Test {
 protected:

  fs::path Game() const { return m_layout.Root() / "Game"; }
  fs::path Staged(const std::string& sha) const { return m_layout.Staging() / sha; }
  // The returned function holds the fixture's this pointer, so it must not be used after the test
  // has ended.
  Applier::StagedPath Rule() const {
    return [this](const std::string& sha) { return Staged(sha); };
  }
  // The name is derived from the content, so staging equal content twice gives one file, and the
  // returned hash is what a journal move refers to.
  std::string Stage(const std::string& content) {
    auto sha = Sha256Hex(content);
    WriteFile(Staged(sha), content);
    return sha;
  }
  // Tells a move from a copy: a rename keeps the inode number, while a copy is a new file with its
  // own.
  static ino_t Inode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  }

  // Must stay the first member, since the log and the layout are built from its path; being
  // destroyed last, it also outlives both.
  TempDir m_dir;
  orv::tests::LogCapture m_log{m_dir / "logs"};
  InstallLayout m_layout{"Game", (m_dir / "root").string()};
};

protocol::ApplyJournal Journal(std::vector<std::pair<std::string, std::string>> moves, std::vector<std::string> deletes) {
  protocol::ApplyJournal j;
  j.Version = "2.0";
  j.ManifestSha256 = std::string(64, 'a');
  // Moves is optional in the journal, so it needs a value before the loop may append through it.
  j.Moves = std::vector<protocol::JournalMove>{};
  for (auto& [sha, path] : moves) j.Moves->push_back({sha, path});
  j.Deletes = deletes;
  return j;
}

}  // namespace

TEST_F(ApplierTest, CopiesToEveryTargetButTheLastAndMovesIntoTheLast) {
  auto sha = Stage("shared bytes");
  // Taken before Apply, as the staged path no longer exists afterwards.
  ino_t stagedInode = Inode(Staged(sha));
  auto journal = Journal({{sha, "a/one.bin"}, {sha, "b/two.bin"}}, {});
  std::vector<std::pair<int, int>> progress;
  // The copies come first and the move last, so until the final target is filled the staged file
  // is still there for a replay to use.
  auto outcome = Applier::Apply(m_layout, journal, Rule(), [&](int d, int t) { progress.emplace_back(d, t); });
  EXPECT_TRUE(outcome.Unfilled.empty());
  EXPECT_EQ(ReadFile(Game() / "a/one.bin"), "shared bytes");
  EXPECT_EQ(ReadFile(Game() / "b/two.bin"), "shared bytes");
  EXPECT_EQ(Inode(Game() / "b/two.bin"), stagedInode);  // the staged file itself
  EXPECT_NE(Inode(Game() / "a/one.bin"), stagedInode);
  EXPECT_FALSE(fs::exists(Staged(sha)));
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  // The journal was written first and stays until Finish.
  EXPECT_EQ(protocol::ProtocolJson::Read<protocol::ApplyJournal>(ReadFile(m_layout.Journal()))->Version, "2.0");
  // Finish is a separate call, so a run that stops before it leaves the journal behind to be
  // replayed.
  protocol::InstallState state;
  state.Version = "2.0";
  Applier::Finish(m_layout, state);
  EXPECT_FALSE(fs::exists(m_layout.Journal()));
  EXPECT_EQ(protocol::ProtocolJson::Read<protocol::InstallState>(ReadFile(m_layout.State()))->Version, "2.0");
}

TEST_F(ApplierTest, ReplayingTwiceEndsTheSameAndLogsNothing) {
  auto a = Stage("alpha"), b = Stage("beta");
  WriteFile(Game() / "old/obsolete.txt", "old");
  auto journal = Journal({{a, "x/a.bin"}, {b, "b.bin"}, {a, "a2.bin"}}, {"old/obsolete.txt"});
  // By the end of this call the staged files are used up. The replay has to recognise finished
  // targets by their content instead of reporting them unfilled.
  Applier::Apply(m_layout, journal, Rule(), nullptr);
  std::vector<std::pair<int, int>> progress;
  auto outcome = Applier::Replay(m_layout, journal, Rule(), [&](int d, int t) { progress.emplace_back(d, t); });
  EXPECT_TRUE(outcome.Unfilled.empty());
  EXPECT_TRUE(outcome.NotDeleted.empty());
  EXPECT_EQ(ReadFile(Game() / "x/a.bin"), "alpha");
  EXPECT_EQ(ReadFile(Game() / "a2.bin"), "alpha");
  EXPECT_EQ(ReadFile(Game() / "b.bin"), "beta");
  EXPECT_FALSE(fs::exists(Game() / "old"));
  // Three moves and one delete make four steps. Progress counts steps already done as well, so a
  // replay also reaches 4 of 4.
  EXPECT_EQ(progress.size(), 4u);
  EXPECT_EQ(progress.back(), std::make_pair(4, 4));
  EXPECT_EQ(m_log.Text(), "");
}

TEST_F(ApplierTest, LostObjectIsRestoredFromAnIntactSibling) {
  // Only the hash is computed and nothing is staged, which stands for an object already moved into
  // its last target.
  auto sha = Sha256Hex("payload");
  WriteFile(Game() / "first.bin", "damaged");
  WriteFile(Game() / "second.bin", "payload");
  // The second target still has the journalled hash, so it serves as the source for the damaged
  // first one.
  auto outcome = Applier::Replay(m_layout, Journal({{sha, "first.bin"}, {sha, "second.bin"}}, {}), Rule(), nullptr);
  EXPECT_TRUE(outcome.Unfilled.empty());
  EXPECT_EQ(ReadFile(Game() / "first.bin"), "payload");
}

TEST_F(ApplierTest, LostObjectWithoutSiblingIsReportedUnfilled) {
  auto sha = Sha256Hex("payload");
  WriteFile(Game() / "only.bin", "previous release");
  auto outcome = Applier::Replay(m_layout, Journal({{sha, "only.bin"}}, {}), Rule(), nullptr);
  // A target that cannot be filled is reported to the caller and keeps its previous content; no
  // exception is thrown.
  EXPECT_EQ(outcome.Unfilled, std::vector<std::string>{"only.bin"});
  EXPECT_EQ(ReadFile(Game() / "only.bin"), "previous release");
  EXPECT_NE(m_log.Text().find("WARN  replay: staged " + sha.substr(0, 12) +
                           " for only.bin is gone; the full check will fetch it again"),
            std::string::npos);
}

TEST_F(ApplierTest, DeletesPruneEmptiedFoldersButNeverTheGameFolder) {
  WriteFile(Game() / "a/b/c/last.bin", "x");
  WriteFile(Game() / "a/keep.bin", "x");
  WriteFile(Game() / "solo/file.bin", "x");
  WriteFile(Game() / "kept/gone.bin", "x");
  WriteFile(Game() / "kept/stays.bin", "x");
  // Once the journal is deleted no run prunes again, so before the replay ends the deletes and the
  // removals of the pruned folders are durable: every folder that lost an entry and still stands is
  // flushed after the last removal (a pruned folder goes with its removal).
  std::vector<std::string> unlinks, flushes;
  std::mutex lock;  // the flushes run on several threads
  orv::tests::SafeFsSeam seam;
  seam.Fail([&](std::string_view step, const fs::path& path) {
    const std::string name = fs::relative(path, Game()).string();
    std::lock_guard guard(lock);
    if (step == "unlink") unlinks.push_back(name);
    if (step == "sync folder") {
      EXPECT_FALSE(fs::exists(Game() / "a/b")) << "flushed " << name << " before pruning";
      EXPECT_FALSE(fs::exists(Game() / "solo")) << "flushed " << name << " before pruning";
      flushes.push_back(name);
    }
  });
  Applier::Replay(m_layout, Journal({}, {"a/b/c/last.bin", "solo/file.bin", "kept/gone.bin", "never/there.bin"}),
                  Rule(), nullptr);
  // Takes the hook away before the vectors it fills are read.
  seam.Fail(nullptr);
  // Deletes run in journal order, and an unlink is tried even for a file that was never there.
  EXPECT_EQ(unlinks, (std::vector<std::string>{"a/b/c/last.bin", "solo/file.bin", "kept/gone.bin", "never/there.bin"}));
  std::sort(flushes.begin(), flushes.end());  // they run at once
  // "." is the game folder, which lost solo; a lost b, which went together with c; kept lost only
  // gone.bin. The removed folders themselves are not flushed.
  EXPECT_EQ(flushes, (std::vector<std::string>{".", "a", "kept"}));
  EXPECT_FALSE(fs::exists(Game() / "a/b"));
  EXPECT_TRUE(fs::exists(Game() / "a/keep.bin"));
  EXPECT_FALSE(fs::exists(Game() / "solo"));
  EXPECT_TRUE(fs::exists(Game() / "kept/stays.bin"));
  EXPECT_TRUE(fs::is_directory(Game()));
  EXPECT_EQ(m_log.Text(), "");  // an absent file counts as deleted
}

TEST_F(ApplierTest, PruningRemovesOnlyEmptyFoldersAndNeverFollowsALink) {
  TempDir outside;
  fs::create_directories(outside / "empty");
  fs::create_directories(Game());
  fs::create_directory_symlink(outside / "empty", Game() / "link");
  WriteFile(Game() / "full/other.bin", "x");
  fs::create_directories(Game() / "deep/er");
  // Takes the paths of deleted files and climbs from each one's folder towards the root. The link
  // leads to an empty folder, yet neither the link nor its target may go.
  const auto removed = Applier::PruneEmptyDirs(Game(), {"link/gone.bin", "full/gone.bin", "deep/er/gone.bin", "a/../b"});
  // Inner folders come first: deep only becomes empty once er is removed.
  EXPECT_EQ(removed, (std::vector<fs::path>{Game() / "deep/er", Game() / "deep"}));
  EXPECT_TRUE(fs::is_symlink(Game() / "link"));
  EXPECT_TRUE(fs::is_directory(outside / "empty"));
  EXPECT_TRUE(fs::exists(Game() / "full/other.bin"));
}

TEST_F(ApplierTest, FailedDeleteIsLoggedAndTheReplayGoesOn) {
  WriteFile(Game() / "locked.bin", "x");
  orv::tests::SafeFsSeam seam;
  // Throws on every attempt, so the retries cannot succeed and the delete ends as a failure.
  seam.Fail([](std::string_view step, const fs::path& p) {
    if (step == "unlink" && p.filename() == "locked.bin") throw IoException(IoErrorKind::Other, "in use");
  });
  auto sha = Stage("new");
  auto outcome = Applier::Replay(m_layout, Journal({{sha, "new.bin"}}, {"locked.bin"}), Rule(), nullptr);
  // Eight waits are recorded before the delete is given up. The file is then listed in NotDeleted,
  // and the move in the same journal still takes effect.
  EXPECT_EQ(seam.Waits().size(), 8u);  // retried before giving up
  EXPECT_EQ(outcome.NotDeleted, std::vector<std::string>{"locked.bin"});
  EXPECT_EQ(ReadFile(Game() / "new.bin"), "new");
  EXPECT_NE(m_log.Text().find("WARN  could not delete obsolete locked.bin: in use"), std::string::npos) << m_log.Text();
}

TEST_F(ApplierTest, IllegalJournalPathEndsTheReplayBeforeAnyChange) {
  auto sha = Stage("x");
  // The target would lie outside the game folder. The staged file is still in place afterwards, so
  // the path was checked before the move began.
  EXPECT_THROW(Applier::Replay(m_layout, Journal({{sha, "../outside.bin"}}, {}), Rule(), nullptr), InvalidDataException);
  EXPECT_TRUE(fs::exists(Staged(sha)));
}

// The journal is read back from disk: a hash that is not 64 lower-case hex characters never names a
// file to move; its target counts as unfilled, and the replay goes on.
TEST_F(ApplierTest, AJournalHashThatIsNotAHashCountsAsAGoneObject) {
  const std::string sha = Sha256Hex("planted");
  std::string upper = sha;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const fs::path outside = m_dir / "outside" / "planted.bin";
  const struct Row {
    const char* name;
    std::string hash;
  } rows[] = {
      {"climbs out of the staging folder", "../../../outside/planted.bin"},
      {"absolute", outside.string()},
      {"upper case", upper},
      {"too short", sha.substr(1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(m_layout.Root());
    WriteFile(outside, "planted");
    // The file really exists at the place the rule gives, so only the check of the hash can leave
    // the target unfilled. For the absolute row this is the outside file itself, because joining a
    // path with an absolute one yields the absolute one.
    WriteFile(Staged(row.hash), "planted");  // where the staged-path rule would point
    const fs::path planted = Staged(row.hash);
    // The second move has a proper hash, but nothing is staged under it. Seeing next.bin in the
    // result proves that the replay went on after the bad entry.
    auto outcome = Applier::Replay(m_layout, Journal({{row.hash, "target.bin"}, {sha, "next.bin"}}, {}), Rule(), nullptr);
    EXPECT_EQ(outcome.Unfilled, (std::vector<std::string>{"target.bin", "next.bin"}));
    EXPECT_FALSE(fs::exists(Game() / "target.bin"));
    EXPECT_EQ(ReadFile(planted), "planted");
    EXPECT_EQ(ReadFile(outside), "planted");
    EXPECT_NE(m_log.Text().find("WARN  replay: staged " + row.hash.substr(0, 12) + " for target.bin is gone"),
              std::string::npos);
  }
}

// Where two spellings of a path name one file (a file system that ignores letter case, stood in for by
// a folder link), the delete of the old spelling keeps the file the move just put in place.
TEST_F(ApplierTest, DeleteOfAnOldSpellingKeepsTheSameFileUnderItsNewOne) {
  auto sha = Stage("new");
  fs::create_directories(Game() / "data");
  fs::create_directory_symlink("data", Game() / "Data");
  // Through the link, Data/x.bin is the file that the move has just written. Deleting it by name
  // would destroy the new content, so the delete is skipped and does not count as failed.
  auto outcome = Applier::Replay(m_layout, Journal({{sha, "data/x.bin"}}, {"Data/x.bin"}), Rule(), nullptr);
  EXPECT_TRUE(outcome.NotDeleted.empty());
  EXPECT_EQ(ReadFile(Game() / "data/x.bin"), "new");

  // Where they are two files, the old one goes.
  fs::remove(Game() / "Data");
  WriteFile(Game() / "Data/x.bin", "old");
  sha = Stage("newer");
  Applier::Replay(m_layout, Journal({{sha, "data/x.bin"}}, {"Data/x.bin"}), Rule(), nullptr);
  EXPECT_EQ(ReadFile(Game() / "data/x.bin"), "newer");
  EXPECT_FALSE(fs::exists(Game() / "Data"));
}

TEST(ApplierGroups, GroupsComeInFirstOccurrenceOrderWithTheirMovesInJournalOrder) {
  // Many hashes, so that an order taken from a hash table instead of the journal would show.
  std::vector<protocol::JournalMove> moves;
  // Hashes repeat every 50 moves, so group g holds the moves g, g + 50, g + 100 and g + 150.
  for (int i = 0; i < 200; ++i) moves.push_back({Sha256Hex("o" + std::to_string(i % 50)), "f" + std::to_string(i)});
  moves.push_back({std::nullopt, "none"});
  std::string upper = Sha256Hex("o1");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  moves.push_back({upper, "upper"});  // hashes compare exactly: another group
  // The groups point into moves, so the vector has to be complete by now and must outlive them: a
  // later push_back could reallocate it and leave the pointers dangling.
  const auto groups = Applier::GroupByHash(moves);
  // 50 repeated hashes, one group for the move without a hash and one for the upper-case spelling.
  ASSERT_EQ(groups.size(), 52u);
  for (int g = 0; g < 50; ++g) {
    EXPECT_EQ(groups[g].Sha256, Sha256Hex("o" + std::to_string(g)));
    ASSERT_EQ(groups[g].Moves.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(groups[g].Moves[k], &moves[g + 50 * k]);
  }
  // A missing hash is grouped under the empty string, at the position of its first move like any
  // other.
  EXPECT_EQ(groups[50].Sha256, "");
  EXPECT_EQ(groups[51].Moves.front()->Path, "upper");
}
