/*
 * Exercises the file-level half of a self-update: swapping a staged image over the launcher,
 * undoing that swap, and clearing leftover files. Swap yields the launcher path and the path of
 * the kept old image, and Undo takes that same result to put things back. Tests inject failures or
 * observe individual file steps through the SafeFs seam, then judge the outcome by folder listing,
 * file contents and log text. Where a running image matters, a real child process is started from
 * the file, and its /proc entry shows which name the image now has.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/update/SelfUpdater.h"
#include "platform/ChildProcess.h"
#include "tests/support/SafeFsSeam.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::update;
using orv::platform::ChildProcess;
using orv::tests::ReadFile;
using orv::tests::SafeFsSeam;
using orv::tests::TempDir;
using orv::tests::WriteFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kOld = "old launcher image";
// Differs from the old image in both text and length, so a truncated or partly overwritten
// launcher equals neither.
const std::string kNew = "new launcher image, a little longer";

// A launcher folder with the running launcher and a staged new build, and the log.
class SelfUpdaterSwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(m_exe, kOld);
    WriteFile(m_staged, kNew);
  }
  void TearDown() override {
    // Children may still be executing files in the temporary folder, so they are stopped here,
    // before the members are destroyed.
    for (auto& c : m_children) c.KillTree();
    for (auto& c : m_children) c.WaitForExit(30s);
  }

  std::string LogText() const { return m_log.Text(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_bin)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path Beside(const std::string& suffix) const { return m_bin / ("OrvandelLauncher" + suffix); }
  std::string Pid() const { return std::to_string(::getpid()); }

  // Before every file-system step: the launcher path must hold one of the two images, whole. Also
  // notes the mode of the new image at each flush of it.
  void WatchTheLauncherPath() {
    // The fault hook serves purely as an observer here: it never throws, so the operation under
    // watch runs its normal course.
    m_seam.Fail([this](std::string_view step, const fs::path& path) {
      if (step == "flush" && path == Beside(".new")) {
        std::lock_guard lock(m_lock);
        m_newImageFlushedWithMode.push_back(Mode(path));
      }
      // A gap between removing the old file and placing the new one would be recorded as
      // "(missing)".
      std::string content = fs::exists(m_exe) ? ReadFile(m_exe) : "(missing)";
      if (content != kOld && content != kNew) {
        std::lock_guard lock(m_lock);
        m_broken.push_back(std::string(step) + " " + path.filename().string() + ": " + content);
      }
    });
  }
  ChildProcess& RunFrom(const fs::path& image) {
    m_children.push_back(ChildProcess::Start(image, {"sleep", "60"}, {}));
    // The reference points into the vector and would dangle if a later start made it grow; each
    // test starts a single child.
    return m_children.back();
  }
  static bool RunsFrom(const ChildProcess& child, const fs::path& file) {
    std::error_code ec;
    // The /proc link follows the running file itself through renames, and equivalent compares file
    // identity rather than names. With the error code overload, a process that is gone gives false
    // instead of an exception.
    return fs::equivalent("/proc/" + std::to_string(child.Id()) + "/exe", file, ec);
  }
  static unsigned Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Masks off the file type and keeps the permission bits together with setuid, setgid and
    // sticky, so 0755 also means none of those three is set.
    return st.st_mode & 07777;
  }

  TempDir m_dir;
  orv::tests::LogCapture m_log{m_dir / "logs"};
  const fs::path m_bin = m_dir / "bin";
  const fs::path m_exe = m_bin / "OrvandelLauncher";
  const fs::path m_staged = m_dir / ".orv" / "staging" / "0123abcd";
  SafeFsSeam m_seam;
  std::mutex m_lock;
  std::vector<std::string> m_broken;
  std::vector<unsigned> m_newImageFlushedWithMode;
  std::vector<ChildProcess> m_children;
};

// A failure at one step of SafeFs on the file named `name`; ArgumentException is never retried.
orv::launcher::core::io::SafeFs::FaultFunction FailAt(std::string step, std::string name) {
  // Captured by value, because the returned function outlives this call. Just the last path
  // component is compared, so the folder does not matter.
  return [step, name](std::string_view s, const fs::path& path) {
    if (s == step && path.filename() == name) throw ArgumentException(step + " " + name + " failed");
  };
}

}  // namespace

// ---- Swap ------------------------------------------------------------------------------------------

TEST_F(SelfUpdaterSwapTest, SwapPutsTheNewImageInPlaceWithTheLauncherPathWholeThroughout) {
  WatchTheLauncherPath();
  auto result = SelfUpdater::Swap(m_staged, m_exe);

  EXPECT_EQ(result, (SelfUpdater::SwapResult{m_exe, Beside(".old")}));
  EXPECT_EQ(ReadFile(m_exe), kNew);
  EXPECT_EQ(Mode(m_exe), 0755u);
  EXPECT_EQ(ReadFile(Beside(".old")), kOld);
  EXPECT_EQ(Names(), (std::vector<std::string>{"OrvandelLauncher", "OrvandelLauncher.old"}));
  EXPECT_FALSE(fs::exists(m_staged));
  // The message is evaluated only if the check fails, so front() is not reached on an empty
  // vector.
  EXPECT_TRUE(m_broken.empty()) << m_broken.front();
  // Comparing the whole vector also demands that the new image is flushed exactly once.
  EXPECT_EQ(m_newImageFlushedWithMode, std::vector<unsigned>{0755u});  // executable on disk before the swap
  EXPECT_NE(LogText().find("INFO  launcher swapped; old image kept at OrvandelLauncher.old until exit\r\n"),
            std::string::npos)
      << LogText();
}

TEST_F(SelfUpdaterSwapTest, RunningImageRunsOnAndIsKeptAsTheOldFile) {
  // The old image must be a real program for this test; the staged one can stay plain text because
  // it is never started.
  fs::copy_file(ORV_TEST_CHILD, m_exe, fs::copy_options::overwrite_existing);
  auto& running = RunFrom(m_exe);
  auto result = SelfUpdater::Swap(m_staged, m_exe);

  EXPECT_EQ(ReadFile(m_exe), kNew);
  EXPECT_FALSE(running.HasExited());
  // The process still runs from the same file, now under its .old name, so the swap kept the
  // original rather than a copy of it.
  EXPECT_TRUE(RunsFrom(running, result.Old));

  // A second launcher starting now must not take the image the first one needs for its rollback.
  SelfUpdater::DeleteLeftovers(m_exe);
  EXPECT_TRUE(fs::exists(result.Old));
  running.KillTree();
  // The image counts as in use until the process has really ended, so the second cleanup must not
  // start before that.
  ASSERT_TRUE(running.WaitForExit(30s));
  SelfUpdater::DeleteLeftovers(m_exe);
  EXPECT_EQ(Names(), (std::vector<std::string>{"OrvandelLauncher"}));
}

TEST_F(SelfUpdaterSwapTest, OldFileOfAnEarlierUpdateIsReplacedOrAvoided) {
  // One that can go is replaced.
  WriteFile(Beside(".old"), "older still");
  // This first swap uses up the staged file and leaves the new image at the launcher path; the
  // second swap therefore needs a fresh staged build and sets aside kNew, not kOld.
  EXPECT_EQ(SelfUpdater::Swap(m_staged, m_exe).Old, Beside(".old"));
  EXPECT_EQ(ReadFile(Beside(".old")), kOld);

  // One that cannot be deleted stays, and the running image goes beside it under the process id.
  WriteFile(m_staged, "third build");
  m_seam.Fail(FailAt("unlink", "OrvandelLauncher.old"));
  auto result = SelfUpdater::Swap(m_staged, m_exe);
  EXPECT_EQ(result.Old, Beside("." + Pid() + ".old"));
  EXPECT_EQ(ReadFile(result.Old), kNew);
  EXPECT_EQ(ReadFile(Beside(".old")), kOld);
  EXPECT_EQ(ReadFile(m_exe), "third build");
}

TEST_F(SelfUpdaterSwapTest, OldFileThatAProcessRunsIsNeverDeleted) {
  // The .old name is taken by a live program, so the swap has to choose the name with the process
  // id even though no fault is injected.
  fs::copy_file(ORV_TEST_CHILD, Beside(".old"));
  auto& earlier = RunFrom(Beside(".old"));
  auto result = SelfUpdater::Swap(m_staged, m_exe);
  EXPECT_EQ(result.Old, Beside("." + Pid() + ".old"));
  EXPECT_TRUE(RunsFrom(earlier, Beside(".old")));
  EXPECT_EQ(ReadFile(result.Old), kOld);
}

TEST_F(SelfUpdaterSwapTest, FailedSwapLeavesTheOldImageInPlace) {
  struct Case {
    const char* step;
    const char* file;
    std::vector<std::string> left;  // besides the launcher itself
  };
  // The three cases follow the order of the swap. A failed copy leaves nothing behind, a failed
  // link leaves the finished .new file for the later cleanup, and a failed rename is rolled back
  // so that neither .new nor .old remains.
  const Case cases[] = {
      {"copy", "0123abcd", {}},                                              // the copy to ".new"
      {"link", "OrvandelLauncher", {"OrvandelLauncher.new"}},                // keeping the image aside
      {"rename", "OrvandelLauncher.new", {}},                                // the rename over exe
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " " + c.file);
    // Both images are written again for each case, since an earlier attempt may have used them up.
    WriteFile(m_exe, kOld);
    WriteFile(m_staged, kNew);
    m_seam.Fail(FailAt(c.step, c.file));
    EXPECT_THROW(SelfUpdater::Swap(m_staged, m_exe), ArgumentException);
    // Lifts the fault before the cleanup at the end of the loop, which has to work on the real
    // file system.
    m_seam.Fail(nullptr);
    EXPECT_EQ(ReadFile(m_exe), kOld);
    std::vector<std::string> expected{"OrvandelLauncher"};
    expected.insert(expected.end(), c.left.begin(), c.left.end());
    EXPECT_EQ(Names(), expected);
    // Removes the .new file of the link case, which would otherwise still be lying in the folder
    // when the next case starts.
    SelfUpdater::DeleteLeftovers(m_exe);
  }
  EXPECT_EQ(LogText().find("ERROR"), std::string::npos) << LogText();
}

TEST_F(SelfUpdaterSwapTest, RollbackThatCannotPutTheImageBackIsLogged) {
  // The launcher path is emptied from outside while the rename over it fails, and the move back fails.
  m_seam.Fail([this](std::string_view step, const fs::path& path) {
    if (step != "rename") return;
    // A rename is reported under its source name: .new is the move over the launcher, .old the
    // move back. Throwing on both makes first the swap and then its rollback fail.
    if (path.filename() == "OrvandelLauncher.new") {
      fs::remove(m_exe);
      throw ArgumentException("rename over exe failed");
    }
    if (path.filename() == "OrvandelLauncher.old") throw ArgumentException("move back failed");
  });
  try {
    SelfUpdater::Swap(m_staged, m_exe);
    FAIL() << "no exception";
  } catch (const ArgumentException& e) {
    // The caller gets the error that stopped the swap; the rollback's own error goes to the log
    // and does not replace it.
    EXPECT_STREQ(e.what(), "rename over exe failed");
  }
  EXPECT_NE(LogText().find("ERROR self-update rollback failed: "), std::string::npos) << LogText();
  EXPECT_NE(LogText().find("move back failed"), std::string::npos);
  EXPECT_EQ(ReadFile(Beside(".old")), kOld);  // the image is not lost
}

// ---- Undo ------------------------------------------------------------------------------------------

TEST_F(SelfUpdaterSwapTest, UndoPutsTheOldImageBackAndKeepsTheFailedOne) {
  // A .failed file from an earlier undo must give way to the new one rather than block it.
  WriteFile(Beside(".failed"), "failed before");
  auto result = SelfUpdater::Swap(m_staged, m_exe);
  // Installed after the swap, so just the steps of the undo are watched.
  WatchTheLauncherPath();
  SelfUpdater::Undo(result);

  EXPECT_EQ(ReadFile(m_exe), kOld);
  EXPECT_EQ(ReadFile(Beside(".failed")), kNew);
  // No .old file is left: the kept image was moved back, not copied.
  EXPECT_EQ(Names(), (std::vector<std::string>{"OrvandelLauncher", "OrvandelLauncher.failed"}));
  EXPECT_TRUE(m_broken.empty()) << m_broken.front();
  EXPECT_NE(LogText().find("WARN  self-update undone: the previous launcher is back in place"), std::string::npos);
}

TEST_F(SelfUpdaterSwapTest, UndoOfARunningImageGivesItItsNameBack) {
  fs::copy_file(ORV_TEST_CHILD, m_exe, fs::copy_options::overwrite_existing);
  auto& running = RunFrom(m_exe);
  SelfUpdater::Undo(SelfUpdater::Swap(m_staged, m_exe));
  // The process is again running from the launcher path, which a copy of the old image could not
  // achieve.
  EXPECT_TRUE(RunsFrom(running, m_exe));
  EXPECT_EQ(ReadFile(Beside(".failed")), kNew);
}

TEST_F(SelfUpdaterSwapTest, UndoFailureIsLoggedAndLeavesAWholeLauncher) {
  auto result = SelfUpdater::Swap(m_staged, m_exe);
  // With the old image gone there is nothing to restore, so the undo must leave the new launcher
  // where it is.
  fs::remove(result.Old);
  SelfUpdater::Undo(result);  // does not throw
  EXPECT_EQ(ReadFile(m_exe), kNew);
  EXPECT_NE(LogText().find("ERROR self-update undo failed: "), std::string::npos) << LogText();
  EXPECT_EQ(LogText().find("undone"), std::string::npos);

  // Without a launcher file the old image is simply moved back.
  WriteFile(result.Old, kOld);
  fs::remove(m_exe);
  SelfUpdater::Undo(result);
  EXPECT_EQ(ReadFile(m_exe), kOld);
  EXPECT_FALSE(fs::exists(result.Old));
}

// ---- leftovers -------------------------------------------------------------------------------------

TEST_F(SelfUpdaterSwapTest, LeftoversAreExactlyTheNamedSuffixesOfTheLaunchersName) {
  // Upper and lower case count as equal in both the launcher's name and the suffix, and further
  // text may stand between them, as in ".1234.old".
  const std::vector<std::string> doomed = {
      "OrvandelLauncher.old",    "OrvandelLauncher.new",        "OrvandelLauncher.failed",
      "OrvandelLauncher.OLD",    "OrvandelLauncher.1234.old",   "OrvandelLauncher.new.orv-tmp",
      "orvandellauncher.Failed", "OrvandelLauncher.x.ORV-TMP",
  };
  // Near misses: a suffix that merely begins with "old", a missing dot, and names that carry extra
  // text directly before or after the launcher's name.
  const std::vector<std::string> kept = {
      "OrvandelLauncher",   "OrvandelLauncher.log", "OrvandelLauncher.config", "OrvandelLauncher.older",
      "Other.old",          "OrvandelLauncherX.old", "OrvandelLauncher-old",   ".orv-write-test-1",
      "xOrvandelLauncher.old",
  };
  for (const auto& name : doomed) WriteFile(m_bin / name, "x");
  for (const auto& name : kept) WriteFile(m_bin / name, "x");
  // Matches by name but is a directory, and the cleanup removes files only.
  fs::create_directory(m_bin / "OrvandelLauncher.dir.old");

  SelfUpdater::CleanupAfterUpdate({"--updated-from", "1"}, m_exe);  // the previous launcher may run
  // With a process id after the flag nothing may go: 8 doomed, 9 kept and the directory make 18
  // entries.
  EXPECT_EQ(Names().size(), doomed.size() + kept.size() + 1);

  // Without an id there is no earlier process to spare, so the cleanup runs and 10 entries remain.
  SelfUpdater::CleanupAfterUpdate({"--updated-from"}, m_exe);
  std::vector<std::string> expected = kept;
  expected.push_back("OrvandelLauncher.dir.old");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
  // Entries that are passed over, the directory included, must not produce warnings.
  EXPECT_EQ(LogText(), "");
}

TEST_F(SelfUpdaterSwapTest, LeftoversOfAFolderThatCannotBeListedAreAWarning) {
  // The missing folder must not throw, so a launcher start can carry on.
  SelfUpdater::DeleteLeftovers(m_dir / "gone" / "OrvandelLauncher");
  EXPECT_NE(LogText().find("WARN  launcher leftovers: "), std::string::npos) << LogText();
}
