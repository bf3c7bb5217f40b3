/*
 * Ends a launcher swap, and a swap followed by its undo, before each step in turn, and checks that
 * a whole launcher that starts is left every time. An uninterrupted run of the driver first writes
 * down how many steps there are. Every kill then starts from a freshly laid install folder, so
 * that no run meets what an earlier one left behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/update/SelfUpdater.h"
#include "platform/ChildProcess.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
using orv::tests::ReadFile;
using orv::tests::WriteFile;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

int RunProgram(const fs::path& program, const std::vector<std::string>& args, const std::string& crashAt = "",
        const fs::path& counts = {}) {
  // Set only around Start, so that the child gets them with its environment and later children,
  // such as the launcher started by ExpectRunnableLauncher, do not.
  if (!crashAt.empty()) ::setenv("ORV_CRASH_AT", crashAt.c_str(), 1);
  if (!counts.empty()) ::setenv("ORV_CRASH_COUNTS", counts.c_str(), 1);
  auto child = orv::platform::ChildProcess::Start(program, args, {});
  ::unsetenv("ORV_CRASH_AT");
  ::unsetenv("ORV_CRASH_COUNTS");
  EXPECT_TRUE(child.WaitForExit(60s));
  // Without an exit code the result is -1, which is neither 0 nor 86 and so fails the caller's
  // check.
  return child.ExitCode().value_or(-1);
}

class SelfUpdaterCrashTest : public ::testing::Test {
 protected:
  // A launcher folder holding the running build and a staged newer one (the same program with bytes
  // appended, so it still runs and its content differs).
  void Prepare() {
    fs::remove_all(Root());
    fs::create_directories(Root());
    fs::copy_file(ORV_TEST_CHILD, Exe());
    WriteFile(Staged(), m_new);
    fs::permissions(Staged(), fs::perms::owner_read | fs::perms::owner_write);  // as downloaded
  }
  fs::path Root() const { return m_dir / "install"; }
  fs::path Exe() const { return Root() / "OrvandelLauncher"; }
  fs::path Staged() const { return Root() / ".orv" / "staging" / "new-build"; }
  std::vector<std::string> Args(const char* mode) const { return {mode, Staged().string(), Exe().string()}; }

  // The launcher path holds a complete build, old or new, that starts and runs.
  void ExpectRunnableLauncher(const std::string& at) {
    // A failed ASSERT leaves only this helper: it spares the reads below a missing file, and the
    // test goes on.
    ASSERT_TRUE(fs::is_regular_file(Exe())) << at;
    const std::string content = ReadFile(Exe());
    EXPECT_TRUE(content == m_old || content == m_new) << at;
    EXPECT_EQ(RunProgram(Exe(), {"exit", "0"}), 0) << at;
  }
  // What the next start cleans up leaves the launcher alone beside the meta folder.
  void ExpectCleanAfterNextStart(const std::string& at) {
    update::SelfUpdater::DeleteLeftovers(Exe());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Root())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".orv", "OrvandelLauncher"})) << at;
  }

  orv::tests::TempDir m_dir;
  const std::string m_old = ReadFile(ORV_TEST_CHILD);
  // Built from m_old, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  const std::string m_new = m_old + "appended by the newer build";
};

}  // namespace

TEST_F(SelfUpdaterCrashTest, AKillAtAnyStepOfSwapOrUndoLeavesARunnableLauncher) {
  for (const char* mode : {"swap", "swap-undo"}) {
    Prepare();
    ASSERT_EQ(RunProgram(ORV_SWAP_DRIVER, Args(mode), "", m_dir / "steps.txt"), 0) << mode;
    EXPECT_EQ(ReadFile(Exe()), std::string(mode) == "swap" ? m_new : m_old) << mode;
    long steps = 0;
    std::ifstream(m_dir / "steps.txt") >> steps;
    ASSERT_GT(steps, 3) << mode;
    for (long n = 1; n <= steps; ++n) {
      const std::string at = std::string(mode) + " killed before step " + std::to_string(n);
      Prepare();
      // 86 means that the driver was ended at step n; with 0 it would have run to its end and the
      // kill would have tested nothing.
      ASSERT_EQ(RunProgram(ORV_SWAP_DRIVER, Args(mode), std::to_string(n)), 86) << at;
      ExpectRunnableLauncher(at);
      ExpectCleanAfterNextStart(at);
      // The clean-up deletes files beside the launcher, so it must not have taken the only whole
      // copy.
      ExpectRunnableLauncher(at + ", after the clean-up");
    }
  }
}
