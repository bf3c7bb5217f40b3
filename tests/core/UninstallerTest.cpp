/*
 * Runs Uninstaller::RemoveFiles on small installs built in a temporary folder, then compares the
 * bytes reported, the failures listed and what is left on disk. Failures are produced through
 * m_seam: a hook set after the install is built and before the removal throws for chosen
 * deletions, and the recorded waits show whether a deletion was retried. The last test covers the
 * helpers that measure a folder and remove an empty one.
 */
#include "core/Uninstaller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/PathUtil.h"
#include "tests/support/SafeFsSeam.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
using orv::tests::ReadFile;
using orv::tests::SafeFsSeam;
using orv::tests::TempDir;
using orv::tests::WriteFile;
namespace fs = std::filesystem;

namespace {

class UninstallerTest : public ::testing::Test {
 protected:
  // m_root is built from m_dir and m_layout from m_root, so the three members must stay declared
  // in that order.
  UninstallerTest() : m_root(m_dir / "Orvandel"), m_layout("Game", m_root) {}

  // An install with 300 bytes of game files, 50 bytes of records and the launcher.
  void MakeInstall() {
    // Only what lies in Game and .orv enters the freed total: 100 + 200 + 30 + 20 = 350. The
    // launcher's own 8 bytes are not part of it.
    WriteFile(m_root / "Game/KeltoClient.x86_64", std::string(100, 'g'));
    WriteFile(m_root / "Game/Data/level1.bin", std::string(200, 'd'));
    // A folder without files adds no bytes but must still go, or Game could not be removed.
    fs::create_directories(m_root / "Game/Data/empty");
    WriteFile(m_root / ".orv/state.json", std::string(30, 's'));
    WriteFile(m_root / ".orv/logs/launcher-20260101.log", std::string(20, 'l'));
    WriteFile(m_root / "OrvandelLauncher", "launcher");
  }

  TempDir m_dir;
  fs::path m_root;
  InstallLayout m_layout;
  SafeFsSeam m_seam;
};

}  // namespace

TEST_F(UninstallerTest, RemovesTheWholeInstallAndTheRoot) {
  MakeInstall();
  for (const char* leftover : {"OrvandelLauncher.new", "OrvandelLauncher.old", "orvandellauncher.4711.old",
                               "OrvandelLauncher.failed", "OrvandelLauncher.new.orv-tmp"}) {
    WriteFile(m_root / leftover, "x");
  }
  auto result = Uninstaller::RemoveFiles(m_layout, std::nullopt);
  // The one-byte leftovers are deleted but not counted, so the total stays 350.
  EXPECT_EQ(result, (Uninstaller::Result{350, {}}));
  EXPECT_FALSE(fs::exists(m_root));
  // Removal stops at the root; its parent folder stays.
  EXPECT_TRUE(fs::exists(m_dir.Path()));
}

// A name goes if it is the launcher's, ignoring case, followed by .new, .old, .failed or a number
// and .old, or if it starts with the launcher's name and a dot and ends in .orv-tmp. Everything
// else in the root belongs to the user.
TEST_F(UninstallerTest, OnlyTheLauncherAndWhatASelfUpdateLeavesBesideItGo) {
  MakeInstall();
  const std::vector<std::string> doomed = {
      "OrvandelLauncher.orv-tmp",        "OrvandelLauncher.new",         "OrvandelLauncher.new.orv-tmp",
      "OrvandelLauncher.old",            "OrvandelLauncher.old.orv-tmp", "OrvandelLauncher.4711.old",
      "OrvandelLauncher.4711.old.orv-tmp", "OrvandelLauncher.failed",    "OrvandelLauncher.failed.orv-tmp",
      "orvandellauncher.OLD",            "OrvandelLauncher.copy.orv-tmp", "OrvandelLauncher.copy.orv-tmp.orv-tmp",
  };
  // Near misses, each breaking one part of the rule: "..old" has no number, "47a" is not all
  // digits, ".new.bak" and ".orv-tmp.bak" go on after the known ending, and the last name lacks
  // the dot.
  const std::vector<std::string> kept = {
      "OrvandelLauncher.notes.txt", "OrvandelLauncher.log",     "OrvandelLauncher.older", "OrvandelLauncher.x.old",
      "OrvandelLauncher..old",      "OrvandelLauncher.47a.old", "OrvandelLauncher.new.bak", "OrvandelLauncher.tmp",
      "OrvandelLauncher.",          ".orv-write-test-1",        "OrvandelLauncher.orv-tmp.bak", "OrvandelLauncherorv-tmp",
  };
  for (const auto& name : doomed) WriteFile(m_root / name, "x");
  for (const auto& name : kept) WriteFile(m_root / name, "mine");

  // A root kept alive by the user's files is not a failure, so the list stays empty.
  EXPECT_EQ(Uninstaller::RemoveFiles(m_layout, std::nullopt), (Uninstaller::Result{350, {}}));
  std::vector<std::string> left;
  // The directory gives its entries in no fixed order, so both lists are sorted. Comparing them
  // whole also proves that Game, .orv and the launcher are gone.
  for (const auto& e : fs::directory_iterator(m_root)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

TEST_F(UninstallerTest, WithoutAMetaFolderItIsNoInstallAndNothingIsDeleted) {
  WriteFile(m_root / "Game/KeltoClient.x86_64", "g");
  // The name alone is not enough: .orv has to be a folder for the root to count as an install.
  WriteFile(m_root / ".orv", "a file, not the meta folder");
  WriteFile(m_root / "OrvandelLauncher", "launcher");
  try {
    Uninstaller::RemoveFiles(m_layout, std::nullopt);
    FAIL() << "no error";
  } catch (const InvalidOperationException& e) {
    EXPECT_EQ(std::string(e.what()), m_root.string() + " is not a Orvandel install.");
  }
  // The game file is still there, so the check comes before the first deletion.
  EXPECT_TRUE(fs::exists(m_root / "Game/KeltoClient.x86_64"));
  EXPECT_TRUE(fs::exists(m_root / "OrvandelLauncher"));
}

TEST_F(UninstallerTest, TheKeptLauncherAndOtherFilesStayAndKeepTheRoot) {
  MakeInstall();
  WriteFile(m_root / "OrvandelLauncher.old", "old");
  WriteFile(m_root / "notes.txt", "my notes");
  WriteFile(m_root / "OrvandelLauncherNotes.txt", "not one of ours");
  // A folder stays even though its name starts with the launcher's name and a dot.
  fs::create_directory(m_root / "OrvandelLauncher.d");

  // The launcher to keep is given with an extra "." and in capitals, so it has to be recognised by
  // a normalised comparison that ignores case. A plain string comparison would delete it.
  auto result = Uninstaller::RemoveFiles(m_layout, m_root / "." / "ORVANDELLAUNCHER");
  EXPECT_EQ(result, (Uninstaller::Result{350, {}}));
  EXPECT_EQ(ReadFile(m_root / "OrvandelLauncher"), "launcher");
  EXPECT_EQ(ReadFile(m_root / "notes.txt"), "my notes");
  EXPECT_TRUE(fs::exists(m_root / "OrvandelLauncherNotes.txt"));
  EXPECT_TRUE(fs::is_directory(m_root / "OrvandelLauncher.d"));
  // Keeping the launcher does not keep its old copy.
  EXPECT_FALSE(fs::exists(m_root / "OrvandelLauncher.old"));
  EXPECT_FALSE(fs::exists(m_root / "Game"));
  EXPECT_FALSE(fs::exists(m_root / ".orv"));
}

TEST_F(UninstallerTest, APartlyLockedGameFolderStillCountsInFullAndIsReported) {
  MakeInstall();
  // The hook is called with the step and the path, and throwing from it makes that deletion fail.
  m_seam.Fail([](std::string_view step, const fs::path& p) {
    if (step == "delete" && p.filename() == "level1.bin") throw IoException(IoErrorKind::AccessDenied, "in use");
  });
  auto result = Uninstaller::RemoveFiles(m_layout, std::nullopt);
  // The total includes the 200 bytes of level1.bin although that file stays. The failure is listed
  // under the game folder, not the file, with the exception's message after it.
  EXPECT_EQ(result, (Uninstaller::Result{350, {(m_root / "Game").string() + ": in use"}}));
  EXPECT_EQ(m_seam.Waits().size(), 8u);  // retried as a transient failure before giving up
  EXPECT_TRUE(fs::exists(m_root / "Game/Data/level1.bin"));
  EXPECT_FALSE(fs::exists(m_root / "Game/KeltoClient.x86_64"));
  EXPECT_FALSE(fs::exists(m_root / ".orv"));
  EXPECT_FALSE(fs::exists(m_root / "OrvandelLauncher"));
  // The root stays because Game, with the locked file, is still inside.
  EXPECT_TRUE(fs::exists(m_root));
}

TEST_F(UninstallerTest, AFileThatCannotGoKeepsNothingElseOfItsFolderAndEachFolderReportsOnce) {
  MakeInstall();
  // The extra files bring Game to 300 + 40 + 10 + 5 = 355 bytes and .orv to 50 + 5 + 5 = 60,
  // together 415.
  WriteFile(m_root / "Game/Data/level2.bin", std::string(40, 'd'));
  WriteFile(m_root / "Game/Data/sub/deep.bin", std::string(10, 'd'));
  WriteFile(m_root / "Game/zz.bin", std::string(5, 'z'));
  WriteFile(m_root / ".orv/cache/feed.json", std::string(5, 'f'));
  WriteFile(m_root / ".orv/cache/image.png", std::string(5, 'i'));
  // The first file each folder's deletion reaches cannot be deleted, whichever the walk meets first.
  const fs::path game = m_root / "Game", meta = m_root / ".orv";
  std::mutex lock;
  std::map<fs::path, fs::path> stuck;
  m_seam.Fail([&](std::string_view step, const fs::path& p) {
    if (step != "delete") return;
    std::lock_guard guard(lock);
    for (const fs::path& folder : {game, meta}) {
      if (!PathUtil::LiesUnder(p, folder)) continue;
      // emplace stores only the first path seen for a folder and afterwards returns that same
      // entry. A retry of the stored file therefore fails again, while any other file of the
      // folder differs from it and is let through.
      if (stuck.emplace(folder, p).first->second == p) throw IoException(IoErrorKind::AccessDenied, "in use");
    }
  });

  auto result = Uninstaller::RemoveFiles(m_layout, std::nullopt);
  EXPECT_EQ(result, (Uninstaller::Result{415, {game.string() + ": in use", meta.string() + ": in use"}}));
  // Shows that the hook struck in both folders; otherwise the walk below could pass with less to
  // prove.
  ASSERT_EQ(stuck.size(), 2u);
  for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
    const fs::path& p = entry.path();
    // What may remain is a stuck file itself or a folder on the way to it, such as Game/Data for a
    // file inside Data.
    const bool holdsStuck = std::any_of(stuck.begin(), stuck.end(),
                                        [&](const auto& s) { return PathUtil::LiesUnder(s.second, p); });
    EXPECT_TRUE(holdsStuck) << p << " was left";
  }
  for (const auto& [folder, file] : stuck) EXPECT_TRUE(fs::is_regular_file(file)) << file;
}

TEST_F(UninstallerTest, ALauncherFileIsTriedOnceAndReported) {
  MakeInstall();
  m_seam.Fail([](std::string_view step, const fs::path& p) {
    if (step == "delete" && p.filename() == "OrvandelLauncher") throw IoException(IoErrorKind::AccessDenied, "busy");
  });
  auto result = Uninstaller::RemoveFiles(m_layout, std::nullopt);
  // A launcher file is reported by its own path, unlike files inside Game or .orv, which are
  // reported by folder.
  EXPECT_EQ(result.Failed, std::vector<std::string>{(m_root / "OrvandelLauncher").string() + ": busy"});
  // No wait was recorded, so there was no second attempt, in contrast to the locked game folder.
  EXPECT_TRUE(m_seam.Waits().empty());
  EXPECT_EQ(result.ToString(), "Result { BytesFreed = 350, Failed = [" + (m_root / "OrvandelLauncher").string() + ": busy] }");
}

TEST_F(UninstallerTest, AMissingGameFolderAddsAndReportsNothing) {
  WriteFile(m_root / ".orv/state.json", std::string(30, 's'));
  EXPECT_EQ(Uninstaller::RemoveFiles(m_layout, std::nullopt), (Uninstaller::Result{30, {}}));
  // Without Game the root is empty once .orv is gone, so it is removed as usual.
  EXPECT_FALSE(fs::exists(m_root));
}

// Links are removed as links. The total of 30 is state.json alone: following Game or .orv/cache
// would have added the 1000 bytes of big.bin and deleted it.
TEST_F(UninstallerTest, NothingOutsideTheRootGoesEvenThroughLinks) {
  TempDir outside;
  WriteFile(outside / "elsewhere/big.bin", std::string(1000, 'b'));
  WriteFile(outside / "OrvandelLauncher", "another launcher");
  WriteFile(m_root / ".orv/state.json", std::string(30, 's'));
  fs::create_directory_symlink(outside / "elsewhere", m_root / "Game");
  fs::create_directory_symlink(outside / "elsewhere", m_root / ".orv/cache");
  fs::create_symlink(outside / "OrvandelLauncher", m_root / "OrvandelLauncher.old");

  EXPECT_EQ(Uninstaller::RemoveFiles(m_layout, std::nullopt), (Uninstaller::Result{30, {}}));
  EXPECT_FALSE(fs::exists(m_root));
  EXPECT_EQ(ReadFile(outside / "elsewhere/big.bin"), std::string(1000, 'b'));
  EXPECT_EQ(ReadFile(outside / "OrvandelLauncher"), "another launcher");

  // The first removal took the root away, so the meta folder is made again; otherwise the next
  // call could be refused for not being an install rather than for its game folder "..", which
  // would point at the root's parent.
  WriteFile(m_root / ".orv/state.json", "s");
  EXPECT_THROW(Uninstaller::RemoveFiles(InstallLayout("..", m_root), std::nullopt), ArgumentException);
  // The refusal comes before anything is deleted.
  EXPECT_TRUE(fs::exists(m_root / ".orv/state.json"));
}

TEST_F(UninstallerTest, SizeOfAndTryRemoveIfEmpty) {
  WriteFile(m_dir / "f/a", std::string(10, 'a'));
  WriteFile(m_dir / "f/sub/deeper/b", std::string(5, 'b'));
  fs::create_symlink(m_dir / "f/a", m_dir / "f/link-to-a");
  // 10 + 5 bytes from the two files; following link-to-a would count the first twice and give 25.
  EXPECT_EQ(Uninstaller::SizeOf(m_dir / "f"), 15);
  EXPECT_EQ(Uninstaller::SizeOf(m_dir / "absent"), 0);
  fs::create_directory_symlink(m_dir / "f", m_dir / "f-link");
  // A link given as the folder itself measures 0, not the 15 bytes behind it.
  EXPECT_EQ(Uninstaller::SizeOf(m_dir / "f-link"), 0);

  // A folder with content stays, and the call does not throw.
  Uninstaller::TryRemoveIfEmpty(m_dir / "f");
  EXPECT_TRUE(fs::exists(m_dir / "f"));
  fs::create_directory(m_dir / "empty");
  Uninstaller::TryRemoveIfEmpty(m_dir / "empty");
  EXPECT_FALSE(fs::exists(m_dir / "empty"));
  // A missing path and a regular file are both passed over without an error. The file must
  // survive, which a plain remove would not ensure.
  Uninstaller::TryRemoveIfEmpty(m_dir / "absent");
  Uninstaller::TryRemoveIfEmpty(m_dir / "f/a");
  EXPECT_TRUE(fs::exists(m_dir / "f/a"));
}
