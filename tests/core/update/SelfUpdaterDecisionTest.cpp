/*
 * Checks the choices a launcher makes before it replaces itself: which published build applies,
 * whether that build is newer or required, whether it is already the running one, whether the
 * launcher's folder can be written and whether the build was rejected before. The version and
 * argument tests are tables of plain values that touch no files. The tests on the fixture work in
 * a temporary folder and read the captured log, which tells a quiet outcome from a warning.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/update/SelfUpdater.h"
#include "tests/support/ChannelBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::update;
using orv::launcher::core::protocol::ChannelPointer;
using orv::launcher::core::protocol::LauncherRef;
using orv::tests::ReadFile;
using orv::tests::Sha256Hex;
using orv::tests::TempDir;
using orv::tests::WriteFile;
namespace fs = std::filesystem;

namespace {

// A published build whose hash and size are computed from the content, so that it matches a file
// holding the same bytes. Without content the size is 0.
LauncherRef Build(std::string version, std::string content = "") {
  LauncherRef ref;
  ref.Version = std::move(version);
  ref.Sha256 = Sha256Hex(content);
  ref.Size = static_cast<std::int64_t>(content.size());
  ref.Stored = ref.Size;
  return ref;
}

std::optional<Version> V(const char* text) { return Version::Parse(text); }

class SelfUpdaterFilesTest : public ::testing::Test {
 protected:
  std::string LogText() const { return m_log.Text(); }

  TempDir m_dir;
  // Its folder lies inside m_dir, so it must be declared after it: it is then destroyed first,
  // while the folder still exists.
  orv::tests::LogCapture m_log{m_dir / "logs"};
  const fs::path m_meta = m_dir / "root" / ".orv";
};

}  // namespace

TEST(SelfUpdaterDecision, TargetIsTheLinuxBuildOnly) {
  ChannelPointer pointer;
  EXPECT_EQ(SelfUpdater::Target(pointer), std::nullopt);
  // With nothing published for this platform the target is empty, and IsNewer takes that as not
  // newer, so the two calls can be chained without a check between them.
  EXPECT_FALSE(SelfUpdater::IsNewer(SelfUpdater::Target(pointer), V("1.0.7")));

  // A Windows build must never be installed over a Linux launcher.
  pointer.Launcher = Build("9.0");
  pointer.LauncherLegacy = Build("9.1");
  EXPECT_EQ(SelfUpdater::Target(pointer), std::nullopt);

  pointer.LauncherLinux = Build("2.0", "linux build");
  auto target = SelfUpdater::Target(pointer);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->Version, "2.0");
  EXPECT_EQ(target->Sha256, Sha256Hex("linux build"));
}

TEST(SelfUpdaterDecision, IsNewerComparesComponentsWithAbsentOnesLowest) {
  struct Case {
    std::optional<std::string> published;
    const char* running;  // nullptr: the running version is unknown
    bool newer;
  };
  const Case cases[] = {
      {"1.0.7.0", "1.0.7", true},  {"1.0.8", "1.0.7", true},    {"1.0", "1.0.7", false},
      {"1.0.7", "1.0.7", false},   {"1.0.10", "1.0.9", true},   {"abc", "1.0.7", false},
      {"abc", nullptr, false},     {"2.0", nullptr, true},      {"1", "0.1", false},
      {"1.2.3.4.5", "1.0", false}, {" 2.0", "1.0", false},      {std::nullopt, nullptr, false},
  };
  for (const auto& c : cases) {
    LauncherRef ref = Build("");
    // Set afterwards because Build takes a plain string, which cannot stand for an absent version.
    ref.Version = c.published;
    auto running = c.running ? V(c.running) : std::nullopt;
    EXPECT_EQ(SelfUpdater::IsNewer(ref, running), c.newer) << c.published.value_or("(null)") << " vs "
                                                           << (c.running ? c.running : "(none)");
  }
  EXPECT_FALSE(SelfUpdater::IsNewer(std::nullopt, std::nullopt));
}

TEST(SelfUpdaterDecision, MustUpdateOnlyBelowAParsableMinimum) {
  struct Case {
    std::optional<std::string> minimum;
    const char* running;
    bool must;
  };
  const Case cases[] = {
      {"1.0.7", "1.0.7", false}, {"1.0.8", "1.0.7", true}, {"1.0.7.0", "1.0.7", true}, {std::nullopt, "0.1", false},
      {"x.y", "0.1", false},     {"1.0", nullptr, true},   {"", nullptr, false},
  };
  for (const auto& c : cases) {
    ChannelPointer pointer;
    pointer.MinLauncher = c.minimum;
    auto running = c.running ? V(c.running) : std::nullopt;
    EXPECT_EQ(SelfUpdater::MustUpdate(pointer, running), c.must) << c.minimum.value_or("(null)");
  }
}

TEST_F(SelfUpdaterFilesTest, AlreadyRunningNeedsTheExactSizeAndHashInAnyCase) {
  const fs::path exe = m_dir / "OrvandelLauncher";
  WriteFile(exe, "launcher bytes");
  LauncherRef ref = Build("1.0.7.0", "launcher bytes");
  EXPECT_TRUE(SelfUpdater::AlreadyRunning(ref, exe));
  // The published hash may be in capitals and must still match. The cast to unsigned char is
  // needed because toupper is undefined for negative values.
  for (char& c : *ref.Sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(SelfUpdater::AlreadyRunning(ref, exe));

  EXPECT_FALSE(SelfUpdater::AlreadyRunning(Build("1", "launcher bytez"), exe));  // same size, other bytes
  // The hash still matches here, so the size alone has to refuse the build.
  LauncherRef longer = ref;
  longer.Size += 1;
  EXPECT_FALSE(SelfUpdater::AlreadyRunning(longer, exe));
  // Size and file agree, but without a hash nothing proves that the bytes do.
  LauncherRef noHash = ref;
  noHash.Sha256 = std::nullopt;
  EXPECT_FALSE(SelfUpdater::AlreadyRunning(noHash, exe));
  EXPECT_FALSE(SelfUpdater::AlreadyRunning(ref, m_dir / "missing"));
  EXPECT_FALSE(SelfUpdater::AlreadyRunning(Build("1"), m_dir.Path()));  // a folder, size 0 published
}

TEST_F(SelfUpdaterFilesTest, CanReplaceProbesTheFolderAndLeavesNothing) {
  const fs::path exe = m_dir / "bin" / "OrvandelLauncher";
  WriteFile(exe, "x");
  EXPECT_TRUE(SelfUpdater::CanReplace(exe));
  // The one entry is the launcher itself, so the probe must have been removed again.
  EXPECT_EQ(std::distance(fs::directory_iterator(exe.parent_path()), fs::directory_iterator()), 1);

  // A probe left by a crashed earlier run is simply reused.
  WriteFile(exe.parent_path() / (".orv-write-test-" + std::to_string(::getpid())), "stale");
  // The probe's name ends in this process's id, so the stale file lies exactly where the next
  // probe goes.
  EXPECT_TRUE(SelfUpdater::CanReplace(exe));
  EXPECT_FALSE(fs::exists(exe.parent_path() / (".orv-write-test-" + std::to_string(::getpid()))));

  EXPECT_FALSE(SelfUpdater::CanReplace(m_dir / "gone" / "OrvandelLauncher"));
  EXPECT_FALSE(SelfUpdater::CanReplace(exe / "OrvandelLauncher"));  // "folder" is a file
}

TEST_F(SelfUpdaterFilesTest, RejectRemembersTheLastBuildInLowerCase) {
  const std::string first = Sha256Hex("first");
  const std::string second = Sha256Hex("second");
  std::string upper = first;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  EXPECT_FALSE(SelfUpdater::WasRejected(m_meta, first));  // no file, no meta folder
  SelfUpdater::Reject(m_meta, upper);                       // creates the meta folder
  EXPECT_EQ(ReadFile(m_meta / "launcher-rejected.txt"), first);
  EXPECT_TRUE(SelfUpdater::WasRejected(m_meta, first));
  EXPECT_TRUE(SelfUpdater::WasRejected(m_meta, upper));
  EXPECT_FALSE(SelfUpdater::WasRejected(m_meta, second));

  // The file holds a single hash, so rejecting the second build forgets the first, which may then
  // be tried again.
  SelfUpdater::Reject(m_meta, second);
  EXPECT_FALSE(SelfUpdater::WasRejected(m_meta, first));
  EXPECT_TRUE(SelfUpdater::WasRejected(m_meta, second));
  EXPECT_FALSE(fs::exists(m_meta / "launcher-rejected.txt.tmp"));
  // The first question was asked with no file there, so an absent file must count as not rejected
  // without a warning.
  EXPECT_EQ(LogText(), "");
}

TEST_F(SelfUpdaterFilesTest, RejectionFileIsReadTrimmed) {
  const std::string sha = Sha256Hex("build");
  // Blanks, tabs, line ends and a UTF-8 byte order mark around the hash are ignored, so a file
  // saved by an editor that adds them still counts.
  for (std::string text : {sha + "\n", sha + "\r\n", "  " + sha + "\t", "\xEF\xBB\xBF" + sha}) {
    WriteFile(m_meta / "launcher-rejected.txt", text);
    EXPECT_TRUE(SelfUpdater::WasRejected(m_meta, sha)) << text;
  }
  // The whole hash must match: one character short, one too many or an empty file is no rejection.
  for (std::string text : {sha.substr(1), sha + "x", std::string()}) {
    WriteFile(m_meta / "launcher-rejected.txt", text);
    EXPECT_FALSE(SelfUpdater::WasRejected(m_meta, sha)) << text;
  }
  fs::remove(m_meta / "launcher-rejected.txt");
  // A folder in the file's place cannot be read as a file; that too counts as not rejected instead
  // of throwing.
  fs::create_directory(m_meta / "launcher-rejected.txt");
  EXPECT_FALSE(SelfUpdater::WasRejected(m_meta, sha));
}

TEST_F(SelfUpdaterFilesTest, RejectFailureIsOnlyAWarning) {
  // A path that leads through a plain file cannot be created by any user, root included, so the
  // failure does not depend on who runs the test.
  WriteFile(m_dir / "file", "not a folder");
  SelfUpdater::Reject(m_dir / "file" / ".orv", Sha256Hex("x"));
  EXPECT_NE(LogText().find("WARN  reject launcher: "), std::string::npos) << LogText();
}

TEST(SelfUpdaterArgs, UpdatedFromReadsTheArgumentAfterTheFirstSwitch) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    std::optional<int> pid;
  };
  // The value must be a whole signed 32-bit number; blanks around it and one sign are allowed.
  // 2147483647 is the largest, so 2147483648 gives nothing. Once the first switch is found a later
  // one is not looked at, hence 17 and not 5. The switch must match in case and stand as an
  // argument of its own. Since -3 comes through, a caller cannot take the result for a valid
  // process id.
  const Case cases[] = {
      {{"--updated-from", "4242"}, 4242},
      {{"--state", "7", "--updated-from", " 17 ", "--updated-from", "5"}, 17},
      {{"--updated-from", "+8"}, 8},
      {{"--updated-from", "-3"}, -3},
      {{"--updated-from", "2147483647"}, 2147483647},
      {{"--updated-from", "2147483648"}, std::nullopt},
      {{"--updated-from"}, std::nullopt},
      {{"--updated-from", "abc"}, std::nullopt},
      {{"--updated-from", "12abc"}, std::nullopt},
      {{"--updated-from", ""}, std::nullopt},
      {{"--updated-from", "+-1"}, std::nullopt},
      {{"--updated-from", "1 2"}, std::nullopt},
      {{"--Updated-From", "12"}, std::nullopt},
      {{"--updated-from=12"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The brackets make empty arguments and blanks visible in a failure message.
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(SelfUpdater::UpdatedFrom(c.args), c.pid) << shown;
  }
}

TEST(SelfUpdaterNames, EventNameAndSwapResultText) {
  // The updating launcher and its new copy each build this name from the same process id, so it
  // must depend on nothing else.
  EXPECT_EQ(SelfUpdater::StartedEventName(4242), "Local\\OrvandelLauncher-started-4242");
  SelfUpdater::SwapResult result{"/games/OrvandelLauncher", "/games/OrvandelLauncher.old"};
  EXPECT_EQ(result.ToString(), "SwapResult { Exe = /games/OrvandelLauncher, Old = /games/OrvandelLauncher.old }");
  EXPECT_EQ(result, (SelfUpdater::SwapResult{"/games/OrvandelLauncher", "/games/OrvandelLauncher.old"}));
  // Both paths count: a different Old alone makes two results unequal.
  EXPECT_NE(result, (SelfUpdater::SwapResult{"/games/OrvandelLauncher", "/games/OrvandelLauncher.1.old"}));
}
