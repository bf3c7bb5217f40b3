/*
 * Runs the SafeFs file operations on real files in a temporary folder and checks what is left on
 * disk afterwards: content, mode, and the names in the folder. The fixture pairs that folder with
 * a seam, through which a test can watch named steps such as "rename" or "flush", throw an
 * exception at one of them, or act while an operation waits to retry. The list of waits then tells
 * whether a failure was retried and how often. The ResolveUnder tests need no fixture because they
 * only compare paths. The ReadJson tests add a log in the same folder, since a tolerated failure
 * shows up only as a warning there.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Errors.h"
#include "core/Log.h"
#include "core/io/SafeFs.h"
#include "core/protocol/ProtocolJson.h"
#include "tests/support/OtherFileSystem.h"
#include "tests/support/PlantedLinks.h"
#include "tests/support/SafeFsSeam.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
namespace SafeFs = orv::launcher::core::io::SafeFs;
using orv::tests::OtherFileSystem;
using orv::tests::ReadFile;
using orv::tests::SafeFsSeam;
using orv::tests::TempDir;
using orv::tests::WriteFile;
namespace fs = std::filesystem;

namespace {

class SafeFsFileTest : public ::testing::Test {
 protected:
  // Every file name in the folder, so a test sees any temporary sibling left behind.
  std::vector<std::string> Names(const fs::path& folder) const {
    // Directory iteration has no defined order, so the names are sorted. Expected lists in the
    // tests have to be written in sorted order too.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Follows links, and keeps only the permission, set-id and sticky bits: an st_mode of 0100755
  // gives 0755. If stat fails, the expectation is recorded and the zeroed struct makes the result
  // 0.
  static unsigned Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  // Members are destroyed in reverse order, so the seam goes before the folder whose paths its
  // functions refer to.
  TempDir m_dir;
  SafeFsSeam m_seam;
};

// A failure injected at one step; ArgumentException is not retried, so the operation stops there.
SafeFs::FaultFunction FailAt(std::string step) {
  // The step is captured by value because the returned function outlives this call. It throws
  // whenever the step matches, not just once, so it stays in force until the test gives the seam
  // another function.
  return [step](std::string_view s, const fs::path&) {
    if (s == step) throw ArgumentException("failed at " + step);
  };
}

}  // namespace

// ---- MoveReplace ---------------------------------------------------------------------------------

TEST_F(SafeFsFileTest, MoveReplaceCreatesTheFolderAndReplacesEvenAReadOnlyFile) {
  WriteFile(m_dir / "new", "new content");
  // Every new name is made durable in its folder: both new folders and the file.
  std::vector<std::string> steps;
  // This function only records: it returns without throwing, so the operation carries on as usual.
  // Paths are taken relative to the temporary folder, which therefore appears as ".".
  m_seam.Fail([&](std::string_view step, const fs::path& path) {
    if (step == "mkdir" || step == "sync folder" || step == "rename")
      steps.push_back(std::string(step) + " " + fs::relative(path, m_dir.Path()).string());
  });
  SafeFs::MoveReplace(m_dir / "new", m_dir / "a/b/target");
  // The recorder holds a reference to a local vector, so it is taken out before the second move
  // below.
  m_seam.Fail(nullptr);
  // The order matters: "a" is synced into its parent before "a/b" is made inside it, so a crash
  // cannot leave a durable child under a lost parent. The rename step carries the source path, and
  // the destination's folder is synced last.
  EXPECT_EQ(steps, (std::vector<std::string>{"mkdir a", "sync folder .", "mkdir a/b", "sync folder a", "rename new",
                                             "sync folder a/b"}));
  EXPECT_EQ(ReadFile(m_dir / "a/b/target"), "new content");
  EXPECT_FALSE(fs::exists(m_dir / "new"));

  WriteFile(m_dir / "newer", "newer");
  // Replacing by rename needs write permission on the folder, not on the file that is replaced, so
  // a read-only target must not stop the move.
  fs::permissions(m_dir / "a/b/target", fs::perms::owner_read);
  SafeFs::MoveReplace(m_dir / "newer", m_dir / "a/b/target");
  EXPECT_EQ(ReadFile(m_dir / "a/b/target"), "newer");
  EXPECT_EQ(Names(m_dir / "a/b"), std::vector<std::string>{"target"});
  // Neither move may have needed a retry to succeed.
  EXPECT_TRUE(m_seam.Waits().empty());
}

// A missing source is an error that waiting does not cure, so it must surface as FileNotFound
// without a single wait.
TEST_F(SafeFsFileTest, MoveReplaceOfAMissingSourceFailsAtOnce) {
  try {
    SafeFs::MoveReplace(m_dir / "absent", m_dir / "target");
    FAIL() << "no error";
  } catch (const IoException& e) {
    EXPECT_EQ(e.Kind(), IoErrorKind::FileNotFound);
  }
  EXPECT_TRUE(m_seam.Waits().empty());
}

TEST_F(SafeFsFileTest, MoveReplaceRidesOutARealFailureUntilItsCauseIsGone) {
  // A folder in the destination's place makes rename(2) fail (EISDIR), an I/O error that is retried.
  WriteFile(m_dir / "src", "x");
  fs::create_directory(m_dir / "dst");
  // Runs while the operation waits between attempts. The first rename meets the folder and fails,
  // the wait removes it, and the second rename succeeds, which leaves exactly one wait of 50.
  m_seam.OnWait([&] { fs::remove(m_dir / "dst"); });
  SafeFs::MoveReplace(m_dir / "src", m_dir / "dst");
  EXPECT_EQ(ReadFile(m_dir / "dst"), "x");
  EXPECT_EQ(m_seam.Waits(), std::vector<long long>{50});
}

// The folder stays in the way here, so the first attempt and eight retries all fail, with one wait
// before each retry. The source must survive, since nothing has taken over its content.
TEST_F(SafeFsFileTest, MoveReplaceGivesUpAfterEightRetriesWithTheLastError) {
  WriteFile(m_dir / "src", "x");
  fs::create_directory(m_dir / "dst");
  try {
    SafeFs::MoveReplace(m_dir / "src", m_dir / "dst");
    FAIL() << "no error";
  } catch (const IoException& e) {
    EXPECT_EQ(e.Kind(), IoErrorKind::Other);
  }
  EXPECT_EQ(m_seam.Waits().size(), 8u);
  EXPECT_EQ(ReadFile(m_dir / "src"), "x");
}

TEST_F(SafeFsFileTest, MoveReplaceRetriesATransientlyLockedDestination) {
  WriteFile(m_dir / "src", "x");
  int refusals = 0;
  // The counter moves only on rename steps, because && skips its right side for the others.
  // Attempts one and two see 0 and 1 and are refused, the third sees 2 and passes, so the waits
  // are 50 and then 100.
  m_seam.Fail([&](std::string_view step, const fs::path&) {
    if (step == "rename" && refusals++ < 2) throw IoException(IoErrorKind::AccessDenied, "locked");
  });
  SafeFs::MoveReplace(m_dir / "src", m_dir / "dst");
  EXPECT_EQ(ReadFile(m_dir / "dst"), "x");
  EXPECT_EQ(m_seam.Waits(), (std::vector<long long>{50, 100}));
}

TEST_F(SafeFsFileTest, MoveReplaceAcrossFileSystemsLeavesACompleteFileAndNoStaging) {
  struct stat here {}, shm {};
  // rename(2) cannot cross file systems, and that case is what this test is about. With equal
  // device numbers a plain rename would succeed and prove nothing, so the test is skipped.
  if (::stat(m_dir.Path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "needs a second writable file system at /dev/shm";
  }
  // /dev/shm is shared by the whole machine; the process id keeps test processes running side by
  // side from using the same file.
  fs::path source = fs::path("/dev/shm") / ("orv-move-" + std::to_string(::getpid()));
  // The odd 7 bytes make the length 3145735, so a copy that handled only whole blocks would lose
  // the tail and fail the comparison.
  std::string content(3 * 1024 * 1024 + 7, 'q');
  WriteFile(source, content);
  // Mode 0700 is set on the source so that the check below can tell whether the mode travelled
  // with the bytes.
  fs::permissions(source, fs::perms::owner_all);
  WriteFile(m_dir / "target", "old");
  SafeFs::MoveReplace(source, m_dir / "target");
  EXPECT_EQ(ReadFile(m_dir / "target"), content);
  EXPECT_EQ(Mode(m_dir / "target"), 0700u);
  EXPECT_FALSE(fs::exists(source));
  // The listing covers the whole folder, so a staging file left next to the target would show up
  // as a second name.
  EXPECT_EQ(Names(m_dir.Path()), std::vector<std::string>{"target"});
}

// ---- CopyReplace ---------------------------------------------------------------------------------

TEST_F(SafeFsFileTest, CopyReplaceCopiesBytesAndModeAndLeavesNoStaging) {
  std::string content(1024 * 1024 + 3, '\0');
  // Since 7 and 256 share no factor, the pattern runs through all 256 byte values before it
  // repeats. Zero bytes and bytes above 127 are therefore among the data, and text-style handling
  // would damage it.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  WriteFile(m_dir / "src/KeltoClient.x86_64", content);
  fs::permissions(m_dir / "src/KeltoClient.x86_64", static_cast<fs::perms>(0755));
  WriteFile(m_dir / "dst/KeltoClient.x86_64", "old");
  // A read-only staging file left by a crashed run is replaced, not a reason to fail.
  WriteFile(m_dir / "dst/KeltoClient.x86_64.orv-tmp", "left over");
  // An ordinary user cannot open a file of this mode for writing, so the copy has to get the
  // left-over out of the way instead of writing into it.
  fs::permissions(m_dir / "dst/KeltoClient.x86_64.orv-tmp", fs::perms::owner_read);

  SafeFs::CopyReplace(m_dir / "src/KeltoClient.x86_64", m_dir / "dst/KeltoClient.x86_64");
  EXPECT_EQ(ReadFile(m_dir / "dst/KeltoClient.x86_64"), content);
  EXPECT_EQ(Mode(m_dir / "dst/KeltoClient.x86_64"), 0755u);
  // Unlike a move, a copy must leave the source as it was.
  EXPECT_EQ(ReadFile(m_dir / "src/KeltoClient.x86_64"), content);
  EXPECT_EQ(Names(m_dir / "dst"), std::vector<std::string>{"KeltoClient.x86_64"});
}

TEST_F(SafeFsFileTest, CopyReplaceFailingAtAnyStepLeavesTheOldTargetWhole) {
  // These steps come before the new file takes the target's name. Both files are written afresh in
  // each round, so a round does not depend on what the one before it left.
  for (const char* step : {"copy", "flush", "rename"}) {
    SCOPED_TRACE(step);
    WriteFile(m_dir / "src", "new content");
    WriteFile(m_dir / "dst", "old content");
    m_seam.Fail(FailAt(step));
    EXPECT_THROW(SafeFs::CopyReplace(m_dir / "src", m_dir / "dst"), ArgumentException);
    EXPECT_EQ(ReadFile(m_dir / "dst"), "old content");
  }
  // After the rename only the folder's sync remains: the target is already the whole new file.
  m_seam.Fail(FailAt("sync folder"));
  // The exception still reaches the caller although the content is in place: the new name has not
  // been confirmed as durable, so the call must not report success.
  EXPECT_THROW(SafeFs::CopyReplace(m_dir / "src", m_dir / "dst"), ArgumentException);
  EXPECT_EQ(ReadFile(m_dir / "dst"), "new content");
}

// The destination must not appear either: a copy that created it before opening the source would
// leave an empty file behind.
TEST_F(SafeFsFileTest, CopyReplaceOfAMissingSourceFailsAtOnce) {
  EXPECT_THROW(SafeFs::CopyReplace(m_dir / "absent", m_dir / "dst"), IoException);
  EXPECT_TRUE(m_seam.Waits().empty());
  EXPECT_FALSE(fs::exists(m_dir / "dst"));
}

// ---- LinkOrCopy -------------------------------------------------------------------------------------

TEST_F(SafeFsFileTest, LinkOrCopyGivesASecondNameAndNeverReplaces) {
  WriteFile(m_dir / "exe", "image");
  SafeFs::LinkOrCopy(m_dir / "exe", m_dir / "exe.old");
  EXPECT_EQ(ReadFile(m_dir / "exe"), "image");
  // Equal content would also be true of a copy. fs::equivalent compares device and inode, so it
  // proves that both names belong to one file.
  EXPECT_TRUE(fs::equivalent(m_dir / "exe", m_dir / "exe.old"));

  WriteFile(m_dir / "other", "other");
  // The name is already taken, and the call must fail rather than replace it.
  EXPECT_THROW(SafeFs::LinkOrCopy(m_dir / "other", m_dir / "exe.old"), IoException);
  EXPECT_EQ(ReadFile(m_dir / "exe.old"), "image");
  // The first link needed no wait, so the count comes from the refused call alone. It is read
  // before the next call, whose waits are not checked.
  EXPECT_EQ(m_seam.Waits().size(), static_cast<std::size_t>(SafeFs::MaxRetries));  // retried like a lock
  EXPECT_THROW(SafeFs::LinkOrCopy(m_dir / "missing", m_dir / "new"), IoException);
}

TEST_F(SafeFsFileTest, LinkOrCopyCopiesWhereTheFileSystemMakesNoHardLinks) {
  WriteFile(m_dir / "exe", "image");
  ASSERT_EQ(::chmod((m_dir / "exe").c_str(), 0755), 0);
  // EPERM is what link(2) reports on a file system without hard links. The function stays in force
  // for the rest of the test, so the second call below goes through the copy path as well.
  m_seam.Fail([](std::string_view step, const fs::path&) {
    if (step == "link") throw std::system_error(EPERM, std::generic_category(), "link");
  });
  SafeFs::LinkOrCopy(m_dir / "exe", m_dir / "exe.old");
  EXPECT_EQ(ReadFile(m_dir / "exe.old"), "image");
  // Two separate files this time, which is why the mode has to be checked too: a hard link shares
  // it, a copy must set it.
  EXPECT_FALSE(fs::equivalent(m_dir / "exe", m_dir / "exe.old"));
  EXPECT_EQ(Mode(m_dir / "exe.old"), 0755u);
  EXPECT_EQ(Names(m_dir.Path()), (std::vector<std::string>{"exe", "exe.old"}));

  // The copy never replaces a file either, and takes its staging file away again.
  WriteFile(m_dir / "other", "other");
  EXPECT_THROW(SafeFs::LinkOrCopy(m_dir / "other", m_dir / "exe.old"), IoException);
  EXPECT_EQ(ReadFile(m_dir / "exe.old"), "image");
  EXPECT_EQ(Names(m_dir.Path()), (std::vector<std::string>{"exe", "exe.old", "other"}));
}

TEST_F(SafeFsFileTest, LinkOrCopyCopiesAtOnceAcrossFileSystems) {
  OtherFileSystem other(m_dir.Path());
  if (other.Path().empty()) GTEST_SKIP() << "no second file system: /dev/shm is not another one and a tmpfs cannot be mounted";
  WriteFile(m_dir / "exe", "image");
  ASSERT_EQ(::chmod((m_dir / "exe").c_str(), 0755), 0);
  // The folder "install" is not made by the test, so the operation has to provide it.
  SafeFs::LinkOrCopy(m_dir / "exe", other.Path() / "install/exe");
  EXPECT_EQ(ReadFile(other.Path() / "install/exe"), "image");
  EXPECT_EQ(Mode(other.Path() / "install/exe"), 0755u);
  EXPECT_EQ(Names(other.Path() / "install"), std::vector<std::string>{"exe"});
  EXPECT_EQ(ReadFile(m_dir / "exe"), "image");
  // Crossing file systems is a lasting condition, so the switch to copying must come without first
  // using up the retries.
  EXPECT_TRUE(m_seam.Waits().empty());
}

// ---- DeleteIfExists / DeleteTree -----------------------------------------------------------------

TEST_F(SafeFsFileTest, DeleteIfExistsRemovesFilesAndLinksButNeverTargetsOrFolders) {
  WriteFile(m_dir / "file", "x");
  // Removing a name depends on the folder's permissions, so a read-only file must go like any
  // other.
  fs::permissions(m_dir / "file", fs::perms::owner_read);
  EXPECT_TRUE(SafeFs::DeleteIfExists(m_dir / "file"));
  EXPECT_FALSE(fs::exists(m_dir / "file"));
  EXPECT_FALSE(SafeFs::DeleteIfExists(m_dir / "file"));  // nothing there: nothing happens
  // Here even the parent is missing, as "file" was deleted above. That also counts as nothing to
  // delete, not as an error.
  EXPECT_FALSE(SafeFs::DeleteIfExists(m_dir / "file" / "below"));

  WriteFile(m_dir / "target", "kept");
  fs::create_symlink(m_dir / "target", m_dir / "link");
  EXPECT_TRUE(SafeFs::DeleteIfExists(m_dir / "link"));
  // is_symlink looks at the link itself, whereas exists would follow it to the target.
  EXPECT_FALSE(fs::is_symlink(m_dir / "link"));
  EXPECT_EQ(ReadFile(m_dir / "target"), "kept");

  fs::create_directory(m_dir / "folder");
  // A folder is left alone and reported as not deleted, with neither an exception nor a retry.
  EXPECT_FALSE(SafeFs::DeleteIfExists(m_dir / "folder"));
  EXPECT_TRUE(fs::is_directory(m_dir / "folder"));
  EXPECT_TRUE(m_seam.Waits().empty());
}

TEST_F(SafeFsFileTest, DeleteIfExistsRetriesATransientLock) {
  WriteFile(m_dir / "file", "x");
  int refusals = 0;
  m_seam.Fail([&](std::string_view step, const fs::path&) {
    // Only the first unlink is refused, as the counter is 0 just once; the retry then succeeds
    // after a single wait of 50.
    if (step == "unlink" && refusals++ == 0) throw IoException(IoErrorKind::Other, "sharing violation");
  });
  SafeFs::DeleteIfExists(m_dir / "file");
  EXPECT_FALSE(fs::exists(m_dir / "file"));
  EXPECT_EQ(m_seam.Waits(), std::vector<long long>{50});
}

TEST_F(SafeFsFileTest, DeleteTreeRemovesEverythingButNeverFollowsALinkOut) {
  // A second temporary folder stands for data beyond the tree. Links to it are planted below, one
  // to a folder and one to a file, so following either would destroy something that is checked
  // afterwards.
  TempDir outside;
  WriteFile(outside / "precious/data", "keep me");
  WriteFile(m_dir / "tree/a/b/c.bin", "1");
  WriteFile(m_dir / "tree/top.txt", "2");
  fs::create_directory(m_dir / "tree/empty");
  fs::create_directory_symlink(outside / "precious", m_dir / "tree/a/into-outside");
  fs::create_symlink(outside / "precious/data", m_dir / "tree/file-link");
  // Without write permission on "b", an ordinary user cannot remove c.bin from it. The deletion
  // has to deal with the folder's mode before it can empty it.
  fs::permissions(m_dir / "tree/a/b", fs::perms::owner_read | fs::perms::owner_exec);

  SafeFs::DeleteTree(m_dir / "tree");
  // symlink_status does not follow links, so even a dangling link left at this name would count as
  // existing and fail the check.
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir / "tree")));
  EXPECT_EQ(ReadFile(outside / "precious/data"), "keep me");

  // A link given as the tree itself is removed as a link.
  fs::create_directory_symlink(outside / "precious", m_dir / "tree-link");
  SafeFs::DeleteTree(m_dir / "tree-link");
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir / "tree-link")));
  EXPECT_EQ(ReadFile(outside / "precious/data"), "keep me");

  // Deleting what is not there succeeds, whether the tree itself or its parents are missing. The
  // root folder is refused as an argument.
  SafeFs::DeleteTree(m_dir / "never-there");
  SafeFs::DeleteTree(m_dir / "no/parent/either");
  EXPECT_THROW(SafeFs::DeleteTree("/"), ArgumentException);
}

TEST_F(SafeFsFileTest, DeleteTreeStopsAtAFailureNamingTheEntry) {
  WriteFile(m_dir / "tree/a.bin", "1");
  WriteFile(m_dir / "tree/locked.bin", "2");
  // Only the one entry is refused, and its path is put in the message, so the check below proves
  // that the error arrives unchanged. Whether a.bin is already gone is not checked, because the
  // order of a directory listing is not defined.
  m_seam.Fail([&](std::string_view step, const fs::path& p) {
    if (step == "delete" && p.filename() == "locked.bin") throw IoException(IoErrorKind::AccessDenied, p.string() + ": locked");
  });
  try {
    SafeFs::DeleteTree(m_dir / "tree");
    FAIL() << "no error";
  } catch (const IoException& e) {
    EXPECT_EQ(std::string(e.what()), (m_dir / "tree/locked.bin").string() + ": locked");
  }
  EXPECT_TRUE(fs::exists(m_dir / "tree/locked.bin"));
}

// ---- ResolveUnder --------------------------------------------------------------------------------

TEST(SafeFsResolveUnder, JoinsManifestPathsUnderTheRoot) {
  // The roots here need not exist, as only the resulting paths are compared. A backslash counts as
  // a separator, dot segments are resolved in the root, and a relative root starts at the current
  // folder.
  EXPECT_EQ(SafeFs::ResolveUnder("/games/X", std::string("Data/level1.bin")), fs::path("/games/X/Data/level1.bin"));
  EXPECT_EQ(SafeFs::ResolveUnder("/games/X/", std::string("Data/level1.bin")), fs::path("/games/X/Data/level1.bin"));
  EXPECT_EQ(SafeFs::ResolveUnder("/games/X//", std::string("Data\\level1.bin")), fs::path("/games/X/Data/level1.bin"));
  EXPECT_EQ(SafeFs::ResolveUnder("/games/./X/../X", std::string("a b/.c")), fs::path("/games/X/a b/.c"));
  EXPECT_EQ(SafeFs::ResolveUnder("/", std::string("Game.dat")), fs::path("/Game.dat"));
  EXPECT_EQ(SafeFs::ResolveUnder("games", std::string("x")), fs::current_path() / "games/x");
  // Only a name that is all white space is blank; a byte that is no character is not white space.
  EXPECT_EQ(SafeFs::ResolveUnder("/g", std::string("\xC2\xA0x")), fs::path("/g/\xC2\xA0x"));
  EXPECT_EQ(SafeFs::ResolveUnder("/g", std::string("\xC2")), fs::path("/g/\xC2"));
  EXPECT_EQ(SafeFs::ResolveUnder("/g", std::string("\xC0\xA0")), fs::path("/g/\xC0\xA0"));  // an overlong space
  EXPECT_EQ(SafeFs::ResolveUnder("/g", std::string("\xE2\x80\x8B")), fs::path("/g/\xE2\x80\x8B"));
}

TEST(SafeFsResolveUnder, RefusesEveryUnsafePathWithItsMessage) {
  // The rows cover a missing or blank name, a colon, absolute paths, empty, "." and ".." segments,
  // segments that end in a space or dot, trailing separators, and a NUL. The row with the NUL
  // passes its length explicitly, since a plain literal would end at that byte.
  const std::optional<std::string> refused[] = {
      std::nullopt, "", "   ", "\t\r\n", "C:evil", "a/b:stream", "/etc/passwd", "\\share\\x", "a//b", "a\\\\b",
      "a/./b", ".", "..", "../x", "a/../../x", "a\\..\\..\\x", "name ", "a /b", "name.", "a./b", "dir/", "dir\\",
      std::string("a\0b", 3),
      // white space beyond ASCII: no-break space, ideographic space, line separator, NEL, en quad
      "\xC2\xA0", "\xE3\x80\x80", " \xE2\x80\xA8\t", "\xC2\x85", "\xE2\x80\x80\xC2\xA0",
  };
  for (const auto& rel : refused) {
    SCOPED_TRACE(rel.value_or("(none)"));
    try {
      // The root is itself valid, so a refusal can only come from the relative path. A missing
      // name is reported like an empty one, as "illegal path ''".
      SafeFs::ResolveUnder("/games/X", rel);
      ADD_FAILURE() << "accepted";
    } catch (const InvalidDataException& e) {
      // (what() ends at a NUL character, so the message of "a\0b" reads as far as the "a".)
      EXPECT_STREQ(e.what(), ("illegal path '" + rel.value_or("") + "'").c_str());
    }
  }
}

// ---- FreeBytes -----------------------------------------------------------------------------------

TEST_F(SafeFsFileTest, FreeBytesOfTheNearestExistingFolder) {
  struct statvfs sv {};
  ASSERT_EQ(::statvfs(m_dir.Path().c_str(), &sv), 0);
  // Counts the blocks open to unprivileged users, in units of the fragment size: 1000 blocks of
  // 4096 bytes make 4096000.
  auto expected = static_cast<std::int64_t>(sv.f_bavail * sv.f_frsize);
  // The count moves while other tests write; it must be of this file system, not some other figure.
  auto near = [&](std::int64_t got) { return got > 0 && std::llabs(got - expected) < (std::int64_t{1} << 30); };
  EXPECT_PRED1(near, SafeFs::FreeBytes(m_dir.Path()));
  // None of these folders exist, so the search has to climb to the temporary folder. Below, the
  // path runs through a regular file, which must be climbed over in the same way.
  EXPECT_PRED1(near, SafeFs::FreeBytes(m_dir / "not/yet/created/file.bin"));
  WriteFile(m_dir / "file", "x");
  EXPECT_PRED1(near, SafeFs::FreeBytes(m_dir / "file/below-a-file"));
  // An empty path has no folder to ask. The result is the largest value, which passes any
  // comparison with a needed size.
  EXPECT_EQ(SafeFs::FreeBytes(""), std::numeric_limits<std::int64_t>::max());
}

// ---- WriteJsonAtomic / ReadJson ------------------------------------------------------------------

TEST_F(SafeFsFileTest, WriteJsonAtomicReplacesTheWholeFileThroughTmp) {
  fs::path file = m_dir / "meta/launcher-prefs.json";
  SafeFs::WriteJsonAtomic(file, R"({"a":1})");
  EXPECT_EQ(ReadFile(file), R"({"a":1})");
  // The left-over is longer than the 7 bytes of the new document, so writing over it without
  // truncating would leave a tail after the closing brace.
  WriteFile(m_dir / "meta/launcher-prefs.json.tmp", "left over from a crash, longer than the document");
  SafeFs::WriteJsonAtomic(file, R"({"a":2})");
  EXPECT_EQ(ReadFile(file), R"({"a":2})");
  EXPECT_EQ(Names(m_dir / "meta"), std::vector<std::string>{"launcher-prefs.json"});

  // A failure while writing or just before the swap must leave the previous document readable, not
  // a partial one.
  for (const char* step : {"write", "rename"}) {
    SCOPED_TRACE(step);
    m_seam.Fail(FailAt(step));
    EXPECT_THROW(SafeFs::WriteJsonAtomic(file, R"({"a":3})"), ArgumentException);
    EXPECT_EQ(ReadFile(file), R"({"a":2})");
  }
}

TEST_F(SafeFsFileTest, WriteJsonAtomicNeverWritesThroughALinkAtItsTemporaryName) {
  const fs::path file = m_dir / "meta/state.json";
  const fs::path staging = m_dir / "meta/state.json.tmp";
  const fs::path outside = m_dir / "outside";
  for (const auto& link : orv::tests::PlantedLinks()) {
    SCOPED_TRACE(link.Name);
    // Each kind of link starts from an empty folder, because the round before left its state.json
    // there. The outside file lies beside the folder and is written again each time.
    fs::remove_all(m_dir / "meta");
    fs::create_directories(m_dir / "meta");
    WriteFile(outside, "not the launcher's");
    link.Plant(staging, outside);
    // Looked up after planting and before the write: some links may point to nothing. In that case
    // the write must not create the outside file; otherwise it must not change it.
    const bool dangling = !fs::exists(outside);
    SafeFs::WriteJsonAtomic(file, R"({"a":1})");
    EXPECT_EQ(ReadFile(file), R"({"a":1})");
    // Had the link been kept and renamed into place, the document's name would now be a link.
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(Names(m_dir / "meta"), std::vector<std::string>{"state.json"});
    if (dangling) EXPECT_FALSE(fs::exists(outside));
    else EXPECT_EQ(ReadFile(outside), "not the launcher's");
  }
}

namespace {

class ReadJsonTest : public SafeFsFileTest {
 protected:
  // The log lives inside the temporary folder. TearDown runs before the members are destroyed, so
  // the log is reset before the folder goes.
  void SetUp() override { Log::Init(m_dir / "logs"); }
  void TearDown() override { Log::Reset(); }
  std::string LogText() const {
    std::string text;
    // Iterating over a folder that does not exist would throw, so no folder simply means no text.
    if (!fs::exists(m_dir / "logs")) return text;
    for (const auto& e : fs::directory_iterator(m_dir / "logs")) text += ReadFile(e.path());
    return text;
  }
  static std::optional<protocol::InstallState> ReadState(const fs::path& p) {
    return SafeFs::ReadJson(p, protocol::ProtocolJson::Read<protocol::InstallState>);
  }
};

}  // namespace

TEST_F(ReadJsonTest, ReadsWhatWriteJsonAtomicWrote) {
  protocol::InstallState state;
  state.Version = "1.2.3";
  state.LastSeq = 41;
  SafeFs::WriteJsonAtomic(m_dir / "state.json", protocol::ProtocolJson::Write(state));
  auto read = ReadState(m_dir / "state.json");
  // Stops the test here if nothing was read, since the lines below look inside the optional.
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Version, "1.2.3");
  EXPECT_EQ(read->LastSeq, 41);
}

TEST_F(ReadJsonTest, MissingOrNullIsNoneWithoutALogLine) {
  EXPECT_FALSE(ReadState(m_dir / "state.json"));
  // A folder at the file's name is treated like a missing file, and the JSON value null like no
  // value. None of the three cases is damage, so none may be logged as unreadable.
  fs::create_directory(m_dir / "folder.json");
  EXPECT_FALSE(ReadState(m_dir / "folder.json"));
  WriteFile(m_dir / "null.json", "null");
  EXPECT_FALSE(ReadState(m_dir / "null.json"));
  EXPECT_EQ(LogText().find("unreadable"), std::string::npos) << LogText();
}

TEST_F(ReadJsonTest, DamagedFilesAreNoneWithOneWarning) {
  struct Damaged {
    std::string content;
    const char* message;
  };
  // The first document breaks off after 12 characters, so the parser reports column 13. The last
  // one is complete up to a NUL with garbage behind it: a reader that took the NUL for the end
  // would accept it, so it must be refused by name.
  const Damaged cases[] = {
      {R"({"schema":1,)", "[json.exception.parse_error.101] parse error at line 1, column 13"},
      {"", "[json.exception.parse_error.101] parse error at line 1, column 1"},
      {"\xff\xfe{}", "[json.exception.parse_error.101]"},
      {R"({"lastSeq":"12"})", "lastSeq"},
      {std::string(R"({"schema":1,"lastSeq":5,"files":{}})") + '\0' + "{{{", "NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    WriteFile(m_dir / "cfg/state.json", c.content);
    EXPECT_FALSE(ReadState(m_dir / "cfg/state.json"));
    std::string log = LogText();
    // The log grows from case to case, so the last warning is looked up, and the expected message
    // is searched only from there on. An earlier case's line cannot satisfy the check.
    auto at = log.rfind(" WARN  unreadable state.json: ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(c.message, at), std::string::npos) << log;
  }
}

TEST_F(ReadJsonTest, ParseFunctionsJsonErrorsAreToleratedOthersPropagate) {
  WriteFile(m_dir / "feed.json", "[]");
  // The text itself parses; it is at(0) on the empty array that throws. This shows that the JSON
  // library's exceptions are caught for the whole parse function, not only for syntax errors.
  auto firstItem = [](std::string_view text) { return std::optional<int>(nlohmann::json::parse(text).at(0).get<int>()); };
  EXPECT_FALSE(SafeFs::ReadJson(m_dir / "feed.json", firstItem));
  EXPECT_NE(LogText().find("WARN  unreadable feed.json: [json.exception.out_of_range.401]"), std::string::npos)
      << LogText();

  // ReadJson takes any function from text to an optional: "[]" has two characters, so the result
  // is 2. An exception that is not a JSON error passes through to the caller.
  auto length = [](std::string_view text) { return std::optional<size_t>(text.size()); };
  EXPECT_EQ(SafeFs::ReadJson(m_dir / "feed.json", length), std::optional<size_t>(2));
  auto refuse = [](std::string_view) -> std::optional<int> { throw InvalidOperationException("not a JSON error"); };
  EXPECT_THROW(SafeFs::ReadJson(m_dir / "feed.json", refuse), InvalidOperationException);
}

TEST_F(ReadJsonTest, ReadFailuresAreToleratedExceptAccessDenied) {
  WriteFile(m_dir / "state.json", "{}");
  // The same step fails twice with different kinds. A general read error gives no value and a
  // warning, while a denied access is thrown, so the caller can tell it from a file that is
  // absent.
  m_seam.Fail([](std::string_view step, const fs::path& p) {
    if (step == "read") throw IoException(IoErrorKind::Other, "read '" + p.string() + "': sharing violation");
  });
  EXPECT_FALSE(ReadState(m_dir / "state.json"));
  EXPECT_NE(LogText().find("WARN  unreadable state.json: read '"), std::string::npos) << LogText();

  m_seam.Fail([](std::string_view step, const fs::path&) {
    if (step == "read") throw IoException(IoErrorKind::AccessDenied, "denied");
  });
  EXPECT_THROW(ReadState(m_dir / "state.json"), IoException);
}
