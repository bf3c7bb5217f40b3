/*
 * Exercises the launcher's daily log file: its line format, its signature, the choice of file by
 * local date, pruning, and what happens when the file can't be used as it is. Log is process-wide
 * state, so a test calls Init with a folder in its own temporary directory, writes, and reads the
 * day's file back, and the fixture resets the log afterwards. Logging must not throw, follow a
 * planted link, or mix up lines from two processes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <stdexcept>
#include <vector>

#include "core/Log.h"
#include "core/Time.h"
#include "tests/support/PlantedLinks.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
using orv::tests::ReadFile;
using orv::tests::TempDir;
namespace fs = std::filesystem;

namespace {

class LogTest : public ::testing::Test {
 protected:
  // Without the reset, the next test would start with the log still pointing into a temporary
  // folder that is gone.
  void TearDown() override { Log::Reset(); }
  // Built from the local date, as the logger names its files; a UTC date would name the wrong file
  // for part of the day in most zones.
  fs::path Today() const {
    auto now = Time::ToLocal(std::chrono::system_clock::now());
    return m_dir / "logs" / ("launcher-" + Time::FormatCompactDate(now) + ".log");
  }
  TempDir m_dir;
};

// Sets TZ for the scope of a test so the local date can be moved.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    // Copied into a string before setenv runs, since that call may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv("TZ")) m_old = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTz() {
    if (m_old.empty()) ::unsetenv("TZ");
    else ::setenv("TZ", m_old.c_str(), 1);
    ::tzset();
  }

 private:
  std::string m_old;
};

}  // namespace

// Lines written before Init are dropped, not queued, and no folder is created for them.
TEST_F(LogTest, NothingIsWrittenBeforeInit) {
  Log::Write("INFO", "lost");
  Log::Warn("lost");
  EXPECT_FALSE(Log::Dir());
  EXPECT_FALSE(fs::exists(m_dir / "logs"));
}

// Levels are padded to five characters but never cut, so INFO gets two spaces and VERBOSE one. A
// line feed inside a message stays as it is; CRLF is added only at the end of the entry. A null
// exception adds no text.
TEST_F(LogTest, LineFormatSignatureAndCrlf) {
  Log::Init(m_dir / "logs");
  Log::Write("INFO", "started");
  Log::Warn("feed: timed out");
  Log::Error("update failed", nullptr);
  Log::Write("VERBOSE", "long level");
  Log::Write("INFO", "two\nlines");
  std::string text = ReadFile(Today());
  // The three bytes are the UTF-8 byte order mark. Asserted first, because the pattern below is
  // matched against what follows them.
  ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  std::regex expected(
      "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} INFO  started\r\n"
      "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} WARN  feed: timed out\r\n"
      "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ERROR update failed\r\n"
      "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} VERBOSE long level\r\n"
      "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} INFO  two\nlines\r\n");
  EXPECT_TRUE(std::regex_match(text.substr(3), expected)) << text;
}

TEST_F(LogTest, ErrorWithExceptionAppendsItsFullText) {
  Log::Init(m_dir / "logs");
  try {
    try {
      throw std::runtime_error("disk gone");
    } catch (...) {
      // Keeps the runtime_error as the cause of the logic_error, giving the log a chain of two
      // exceptions to print.
      std::throw_with_nested(std::logic_error("apply failed"));
    }
  } catch (...) {
    Log::Error("update", std::current_exception());
  }
  Log::Write("INFO", "next");
  std::string text = ReadFile(Today());
  EXPECT_NE(text.find(" ERROR update: "), std::string::npos) << text;
  EXPECT_NE(text.find("logic_error"), std::string::npos) << text;
  EXPECT_NE(text.find("apply failed"), std::string::npos) << text;
  // The cause goes on its own line after an arrow, with its type and message, and ends in CRLF so
  // that the next entry starts on a fresh line.
  EXPECT_NE(text.find("\r\n ---> std::runtime_error: disk gone\r\n"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\r\n\\d\\d:\\d\\d:\\d\\d\\.\\d{3} INFO  next\r\n$"))) << text;
}

TEST_F(LogTest, LinkOrFifoAtTheDaysFileIsReplacedNeverWrittenThrough) {
  const fs::path outside = m_dir / "outside";
  std::vector<orv::tests::PlantedLink> cases = orv::tests::PlantedLinks();
  // A FIFO nobody reads would block an open for writing for ever.
  cases.push_back({"fifo", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }});
  // Called once, before anything is planted, so the checks on the file have to happen at each
  // write and not just at start.
  Log::Init(m_dir / "logs");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Removes a link itself and not its target, and is no error when nothing is there.
    fs::remove(Today());
    orv::tests::WriteFile(outside, "not the launcher's");
    c.Plant(Today(), outside);
    // Noted before the write: if planting left no target, the write must not create one through
    // the link.
    const bool dangling = !fs::exists(outside);
    Log::Write("INFO", "line");
    // symlink_status does not follow links; a plain status check would also accept a link to a
    // regular file.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(Today())));
    const std::string text = ReadFile(Today());
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_TRUE(std::regex_match(text.substr(3), std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} INFO  line\r\n"))) << text;
    if (dangling) EXPECT_FALSE(fs::exists(outside));
    else EXPECT_EQ(ReadFile(outside), "not the launcher's");
  }
}

TEST_F(LogTest, SignatureOnlyOnNewOrEmptyFile) {
  fs::create_directories(m_dir / "logs");
  orv::tests::WriteFile(Today(), "");  // an empty file gets the signature
  Log::Init(m_dir / "logs");
  Log::Write("INFO", "a");
  Log::Write("INFO", "b");
  std::string text = ReadFile(Today());
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF"), 0u);
  orv::tests::WriteFile(Today(), "existing\r\n");  // a non-empty file gets none
  // There is no new Init here, so whether to add a signature is decided at each write from what
  // the file holds then.
  Log::Write("INFO", "c");
  EXPECT_EQ(ReadFile(Today()).find("\xEF\xBB\xBF"), std::string::npos);
}

TEST_F(LogTest, NewDayStartsANewFileWithItsOwnSignature) {
  Log::Init(m_dir / "logs");
  {
    // POSIX zone strings have the sign reversed: UTC-14 is 14 hours ahead of UTC and UTC+12 is 12
    // behind. At 11:00 UTC on the 5th, the first reads 01:00 on the 6th and the second 23:00 on
    // the 4th.
    ScopedTz east("UTC-14");
    Log::Write("INFO", "east");
  }
  {
    ScopedTz west("UTC+12");
    Log::Write("INFO", "west");
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(m_dir / "logs")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 2u);  // 26 hours apart: always two local dates
  for (const auto& f : files) EXPECT_EQ(ReadFile(f).rfind("\xEF\xBB\xBF", 0), 0u) << f;
}

// Init does the pruning and goes by modification time, not by the date in the name: both launcher
// logs carry dates from 2020, yet the one just under 14 days old stays. Name prefix, extension and
// being a regular file must all match.
TEST_F(LogTest, PruneKeepsFourteenDaysAndOnlyTouchesLogFiles) {
  auto dir = m_dir / "logs";
  auto now = fs::file_time_type::clock::now();
  auto age = [&](const char* name, std::chrono::seconds ago) {
    orv::tests::WriteFile(dir / name, "x");
    // Set after writing, because writing the file would bring its time back to the present.
    fs::last_write_time(dir / name, now - ago);
  };
  const auto days14 = std::chrono::hours(24 * 14);
  age("launcher-20200101.log", days14 + std::chrono::seconds(5));  // older than 14 days
  age("launcher-20200102.log", days14 - std::chrono::seconds(60));  // just inside
  age("other-20200101.log", days14 * 2);
  age("launcher-20200101.txt", days14 * 2);
  fs::create_directories(dir / "launcher-sub.log");
  fs::last_write_time(dir / "launcher-sub.log", now - days14 * 2);
  Log::Init(dir);
  EXPECT_FALSE(fs::exists(dir / "launcher-20200101.log"));
  EXPECT_TRUE(fs::exists(dir / "launcher-20200102.log"));
  EXPECT_TRUE(fs::exists(dir / "other-20200101.log"));
  EXPECT_TRUE(fs::exists(dir / "launcher-20200101.txt"));
  EXPECT_TRUE(fs::exists(dir / "launcher-sub.log"));
}

// The parent of the log folder is a regular file, so the folder can't be created. Init still
// remembers the path and later writes are lost without an exception.
TEST_F(LogTest, UncreatableFolderFailsSilently) {
  orv::tests::WriteFile(m_dir / "file", "not a folder");
  EXPECT_NO_THROW(Log::Init(m_dir / "file" / "logs"));
  EXPECT_EQ(Log::Dir(), m_dir / "file" / "logs");
  EXPECT_NO_THROW(Log::Write("INFO", "nowhere"));
}

TEST_F(LogTest, TwoProcessesAppendWithoutTearingOrSecondSignature) {
  Log::Init(m_dir / "logs");
  const int lines = 300;
  // Forked after Init, so both processes start with the same log folder and race to create the
  // same file.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < lines; ++i) Log::Write("INFO", std::string(200, 'c'));
    // Leaves without running destructors or the rest of the tests; a normal return would let the
    // child delete the temporary folder the parent is still using.
    _exit(0);
  }
  for (int i = 0; i < lines; ++i) Log::Write("INFO", std::string(200, 'p'));
  int status = 0;
  waitpid(child, &status, 0);
  std::string text = ReadFile(Today());
  ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_EQ(text.find("\xEF\xBB\xBF", 1), std::string::npos);
  std::regex line("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} INFO  (c{200}|p{200})\r\n");
  size_t count = 0;
  // The iterator skips text that doesn't match, so the count alone would miss stray bytes between
  // lines.
  for (std::sregex_iterator it(text.begin() + 3, text.end(), line), end; it != end; ++it) ++count;
  EXPECT_EQ(count, 2u * lines);
  // Closes that gap: time 12, space 1, level 5, space 1, text 200 and CRLF 2 make 221 bytes a
  // line, so 600 lines and the signature come to 132603.
  EXPECT_EQ(text.size(), 3 + 2u * lines * (12 + 1 + 5 + 1 + 200 + 2));
}
