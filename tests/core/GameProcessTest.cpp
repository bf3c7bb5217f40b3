/*
 * Starts copies of a test program under the game client's file name and checks how a running
 * client is matched to a game folder. The table tests give BelongsTo made-up process records,
 * while the fixture's tests start real children and ask IsRunning, which has to find them among
 * the system's processes. Clients kept in m_clients are ended in TearDown, before the temporary
 * folder that holds their executables is removed. A test that reads the log calls Log::Init on the
 * "logs" folder before its first Start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Errors.h"
#include "core/GamePlatform.h"
#include "core/GameProcess.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "platform/Processes.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
using orv::platform::ChildProcess;
using orv::platform::ProcessInfo;
using orv::tests::Eventually;
using orv::tests::ReadFile;
using orv::tests::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Game folders with a stand-in client (the test program under the client's file name). Every client
// that exits in any test is, for a moment, an unreadable "KeltoClient" that counts as running
// everywhere, so answers of "not running" are awaited rather than taken from one look.
class GameProcessTest : public ::testing::Test {
 protected:
  // Every client is told to end before the first one is waited for, so the waits overlap instead
  // of adding up. Clients that a test has already killed or waited for come through here again.
  void TearDown() override {
    for (auto& c : m_clients) c.KillTree();
    for (auto& c : m_clients) c.WaitForExit(30s);
    // Comes before m_dir is destroyed, because the tests that log keep their log files inside that
    // folder.
    Log::Reset();
  }
  // copy_file throws when the target exists, so a test can call this only once for each folder.
  fs::path GameFolder(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(ORV_TEST_CHILD, folder / kExe);
    return folder;
  }
  // The reference points into the vector, so the next Run or push_back may move the element and
  // leave it dangling. Use it at once, or keep it only while no further client is added.
  ChildProcess& Run(const fs::path& folder, std::vector<std::string> args) {
    m_clients.push_back(GameProcess::Start(folder, kExe, args));
    return m_clients.back();
  }
  static bool EventuallyNotRunning(const fs::path& folder) {
    return Eventually([&] { return !GameProcess::IsRunning(folder); });
  }
  // Joins all log files in whatever order the directory gives them, so look for single lines, not
  // for an order across files. It throws when Log::Init has not created the folder.
  std::string LogText() const {
    std::string text;
    for (const auto& e : fs::directory_iterator(m_dir / "logs")) text += ReadFile(e.path());
    return text;
  }

  const std::string kExe = Platform::GameExe(GamePlatform::Linux);
  // Declared before m_clients and so destroyed after it: the process handles go first, then the
  // folder.
  TempDir m_dir;
  std::vector<ChildProcess> m_clients;
};

// The lambda takes unsigned char because toupper is undefined for negative values, which a plain
// char can hold for non-ASCII bytes in a path.
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

// A readable image decides alone: it must lie below the folder, compared by whole path components,
// ignoring case, after trailing slashes and ".." are resolved. So "/games/X/Game2/..." is not
// under "/games/X/Game" although the text begins the same, and an image equal to the folder itself
// does not count.
TEST(GameProcessBelongsTo, ImageUnderTheFolderOrUnreadable) {
  struct Case {
    // nullopt stands for an image that could not be read.
    std::optional<fs::path> image;
    fs::path folder;
    bool belongs;
  } cases[] = {
      {"/games/X/Game/KeltoClient.x86_64", "/games/X/Game", true},
      {"/games/X/Game/KeltoClient.x86_64", "/games/X/Game/", true},
      {"/games/X/Game/KeltoClient.x86_64", "/games/X/Game//", true},
      {"/games/X/Game/KeltoClient.x86_64", "/GAMES/x/game", true},
      {"/games/X/Game/KeltoClient.x86_64", "/games/X/Other/../Game", true},
      {"/games/X/Game/bin/KeltoClient.x86_64", "/games/X/Game", true},
      {"/games/X/Game2/KeltoClient.x86_64", "/games/X/Game", false},
      {"/other/Game/KeltoClient.x86_64", "/games/X/Game", false},
      {"/games/X/Game", "/games/X/Game", false},
      {std::nullopt, "/games/X/Game", true},
      {std::nullopt, "/anywhere", true},
  };
  // The command line and working folder are left empty, so with the image missing as well there is
  // nothing to place the client elsewhere, and it counts for any folder.
  for (const auto& c : cases)
    EXPECT_EQ(GameProcess::BelongsTo(ProcessInfo{.Id = 1, .Image = c.image, .Zombie = false, .CommandLine = {}, .WorkingFolder = {}}, c.folder), c.belongs)
        << (c.image ? c.image->string() : "(unreadable)") << " in " << c.folder;
}

// An absolute first argument decides whatever the working folder is. A relative one with a slash
// is resolved against the working folder: "../Game/KeltoClient.x86_64" in "/games/X/Game2" becomes
// "/games/X/Game/KeltoClient.x86_64" and counts. A bare name, or no command line, leaves the
// working folder to decide, which may be the game folder or one below it. Where the evidence runs
// out, the client counts.
TEST(GameProcessBelongsTo, AnUnreadableImageCountsUnlessWhatCanBeReadPlacesItElsewhere) {
  using Args = std::vector<std::string>;
  struct Case {
    // A zombie has ended, so it never counts, even with nothing else readable.
    bool zombie;
    std::optional<Args> args;
    std::optional<fs::path> cwd;
    bool belongs;
  } cases[] = {
      {false, std::nullopt, std::nullopt, true},
      {true, std::nullopt, std::nullopt, false},
      {false, Args{"/games/X/Game/KeltoClient.x86_64"}, std::nullopt, true},
      {false, Args{"/GAMES/x/game/bin/KeltoClient.x86_64", "-screen-width", "1920"}, std::nullopt, true},
      {false, Args{"/games/X/Game/KeltoClient.x86_64"}, "/elsewhere", true},
      {false, Args{"/other/Game/KeltoClient.x86_64"}, std::nullopt, false},
      {false, Args{"/games/X/Game2/KeltoClient.x86_64"}, "/games/X/Game", false},
      {false, Args{"/games/X/Game/../Game2/KeltoClient.x86_64"}, std::nullopt, false},
      {false, Args{"./KeltoClient.x86_64"}, "/games/X/Game", true},
      {false, Args{"../Game/KeltoClient.x86_64"}, "/games/X/Game2", true},
      {false, Args{"./KeltoClient.x86_64"}, "/other/Game", false},
      {false, Args{"./KeltoClient.x86_64"}, std::nullopt, true},
      {false, Args{"KeltoClient.x86_64"}, "/games/X/Game", true},
      {false, Args{"KeltoClient.x86_64"}, "/games/X/Game/bin", true},
      {false, Args{"KeltoClient.x86_64"}, "/other", false},
      {false, Args{"KeltoClient.x86_64"}, "/games/X/Game2", false},
      {false, Args{"KeltoClient.x86_64"}, std::nullopt, true},
      {false, std::nullopt, "/games/X/Game", true},
      {false, std::nullopt, "/elsewhere", false},
  };
  for (const auto& c : cases) {
    const ProcessInfo client{.Id = 1, .Image = std::nullopt, .Zombie = c.zombie, .CommandLine = c.args,
                             .WorkingFolder = c.cwd};
    EXPECT_EQ(GameProcess::BelongsTo(client, "/games/X/Game"), c.belongs)
        << (c.zombie ? "zombie " : "") << (c.args ? c.args->front() : "(no command line)") << " in "
        << (c.cwd ? c.cwd->string() : "(no working folder)");
  }
}

// Game2 holds the same executable but nothing runs from it, so a match has to come from the
// process and not from the files present.
TEST_F(GameProcessTest, RunningClientCountsOnlyForItsOwnFolder) {
  fs::path game = GameFolder(m_dir / "X" / "Game");
  GameFolder(m_dir / "X" / "Game2");
  Run(game, {"sleep", "60"});
  EXPECT_TRUE(GameProcess::IsRunning(game));
  EXPECT_TRUE(GameProcess::IsRunning(game.string() + "/"));
  // On a case-sensitive file system this path names no existing folder, so the match must not
  // depend on finding it on disk.
  EXPECT_TRUE(GameProcess::IsRunning(Upper(game.string())));
  EXPECT_TRUE(EventuallyNotRunning(m_dir / "X" / "Game2"));
  EXPECT_TRUE(EventuallyNotRunning(m_dir / "Elsewhere"));
  // Asked again to show that the two negative answers did not come from the client having ended
  // meanwhile.
  EXPECT_TRUE(GameProcess::IsRunning(game));

  m_clients.back().KillTree();
  ASSERT_TRUE(m_clients.back().WaitForExit(30s));
  EXPECT_TRUE(EventuallyNotRunning(game));
}

// The system reports a process's image by its resolved path, here below "real", so the folder
// asked about must have its links resolved before the two are compared.
TEST_F(GameProcessTest, FolderReachedThroughASymbolicLinkStillMatches) {
  fs::path real = GameFolder(m_dir / "real" / "Game");
  fs::create_directory_symlink(m_dir / "real", m_dir / "link");
  Run(m_dir / "link" / "Game", {"sleep", "60"});
  EXPECT_TRUE(GameProcess::IsRunning(m_dir / "link" / "Game"));
  EXPECT_TRUE(GameProcess::IsRunning(real));
}

TEST_F(GameProcessTest, ReleasedClientThatEndedIsNotRunning) {
  fs::path game = GameFolder(m_dir / "Game");
  // A released client is not in m_clients and TearDown cannot end it, so this test uses only modes
  // that end by themselves.
  GameProcess::Start(game, kExe, {"exit", "0"}).Release();
  EXPECT_TRUE(EventuallyNotRunning(game));

  // The one second of sleep is the time the next line has to see the client running.
  GameProcess::Start(game, kExe, {"sleep", "1"}).Release();
  EXPECT_TRUE(GameProcess::IsRunning(game));
  EXPECT_TRUE(EventuallyNotRunning(game));
}

TEST_F(GameProcessTest, AClientThatEndedAndWasNotReapedIsNotRunning) {
  fs::path game = GameFolder(m_dir / "Game");
  auto& client = Run(game, {"exit", "0"});
  // Waits for its end and leaves it unreaped: a zombie, whose image cannot be read.
  siginfo_t info{};
  // WNOWAIT leaves the child in the process table. An ordinary wait would reap it, and the Read
  // below would find no process.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(client.Id()), &info, WEXITED | WNOWAIT), 0);
  const auto read = orv::platform::Processes::Read(client.Id());
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->Zombie);
  EXPECT_EQ(read->Image, std::nullopt);
  EXPECT_TRUE(EventuallyNotRunning(game));
  // The handle can still learn of the end, since the wait above did not consume the exit status.
  EXPECT_TRUE(client.HasExited());
}

// The decision on what can be read of a client, taken on what /proc gives for a live one of this
// folder, with its image as if it could not be read.
TEST_F(GameProcessTest, ALiveClientWithoutItsImageIsPlacedByItsCommandLineThenItsWorkingFolder) {
  fs::path game = GameFolder(m_dir / "X" / "Game");
  fs::path other = GameFolder(m_dir / "X" / "Game2");
  auto read = orv::platform::Processes::Read(Run(game, {"sleep", "60"}).Id());
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->CommandLine);
  // The first argument is the path as Start was given it, while the working folder comes back from
  // the system with links resolved, hence canonical in the next check.
  EXPECT_EQ(*read->CommandLine, (std::vector<std::string>{(game / kExe).string(), "sleep", "60"}));
  EXPECT_EQ(read->WorkingFolder, fs::canonical(game));
  EXPECT_FALSE(read->Zombie);

  // From here the evidence is taken away piece by piece. Command line and working folder each
  // point to Game and rule out Game2; once both are gone, even Game2 counts.
  read->Image.reset();
  EXPECT_TRUE(GameProcess::BelongsTo(*read, game));
  EXPECT_FALSE(GameProcess::BelongsTo(*read, other));
  read->CommandLine.reset();
  EXPECT_TRUE(GameProcess::BelongsTo(*read, game));
  EXPECT_FALSE(GameProcess::BelongsTo(*read, other));
  read->WorkingFolder.reset();
  EXPECT_TRUE(GameProcess::BelongsTo(*read, other));
}

// Another user's client, for real: a reader that has given up root cannot read the image or the
// working folder of this test's client, only its command line.
TEST_F(GameProcessTest, AnotherUsersClientCountsOnlyForTheFolderItWasStartedFrom) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can look at a client as another user";
  fs::path game = GameFolder(m_dir / "X" / "Game");
  fs::path other = GameFolder(m_dir / "X" / "Game2");
  const int id = Run(game, {"sleep", "60"}).Id();
  // 0: not running, 1: running, 2: the image could be read after all, 3: could not become nobody.
  auto asNobody = [&](const fs::path& folder) {
    // The identity is given up in a forked child because it cannot be taken back, and the test
    // process still needs root for the next reader and for ending the client.
    const pid_t reader = ::fork();
    if (reader == 0) {
      constexpr uid_t kNobody = 65534;
      // Groups go first and the user id last: once the process is no longer root it may not change
      // its groups.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0)
        ::_exit(3);
      // With a readable image the test would prove nothing about the fallback, so this gets a code
      // of its own that neither expectation accepts. _exit leaves without running the exit
      // handlers copied from the test process.
      if (orv::platform::Processes::ImagePath(id)) ::_exit(2);
      ::_exit(GameProcess::IsRunning(folder) ? 1 : 0);
    }
    int status = 0;
    // A failed fork, a failed wait or a reader ended by a signal gives -1, which also matches
    // neither expectation.
    if (reader < 0 || ::waitpid(reader, &status, 0) != reader || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(asNobody(game), 1);
  // Each attempt forks a new reader.
  EXPECT_TRUE(Eventually([&] { return asNobody(other) == 0; }));
}

TEST_F(GameProcessTest, StartLogsTheNameAndArgumentsAndRunsInTheGameFolder) {
  Log::Init(m_dir / "logs");
  fs::path game = GameFolder(m_dir / "Game");
  // Both end at once (the test program knows no such mode); they are reaped here and now.
  EXPECT_TRUE(Run(game, {"-screen-width", "1920"}).WaitForExit(30s));
  // With no arguments the logged line still ends in the space that follows the name.
  EXPECT_TRUE(Run(game, {}).WaitForExit(30s));
  auto& report = Run(game, {"report", (m_dir / "out").string(), "a b", ""});
  ASSERT_TRUE(report.WaitForExit(30s));
  EXPECT_EQ(report.ExitCode(), 0);
  // The report is the working folder, a newline, then each remaining argument closed by a zero
  // byte: "a b" and "" give "a b\0\0". The s suffix keeps those zeros, where a plain literal would
  // be cut at the first.
  EXPECT_EQ(ReadFile(m_dir / "out"), fs::canonical(game).string() + "\na b\0\0"s);

  std::string log = LogText();
  EXPECT_NE(log.find(" INFO  start game: KeltoClient.x86_64 -screen-width 1920\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" INFO  start game: KeltoClient.x86_64 \r\n"), std::string::npos) << log;
  // Arguments are joined by single spaces without quotes, so "a b" and the empty argument appear
  // as " a b " before the line end.
  EXPECT_NE(log.find("start game: KeltoClient.x86_64 report " + (m_dir / "out").string() + " a b \r\n"),
            std::string::npos);
  EXPECT_EQ(log.find("AllowSetForegroundWindow"), std::string::npos);
}

TEST_F(GameProcessTest, StartFailures) {
  fs::path game = GameFolder(m_dir / "Game");
  // Caught by hand rather than with EXPECT_THROW, to check the kind of the error too.
  try {
    GameProcess::Start(game, "Missing.x86_64", {});
    ADD_FAILURE() << "started";
  } catch (const IoException& e) {
    EXPECT_EQ(e.Kind(), IoErrorKind::FileNotFound) << e.what();
  }
  // The paths through ".." lead back to the client that exists in this folder, and /bin/sh exists
  // as well, so the name is refused for its form and not because a file is missing.
  for (const char* exe : {"", ".", "..", "../Game/KeltoClient.x86_64", "bin/../../Game/KeltoClient.x86_64", "/bin/sh"})
    EXPECT_THROW(GameProcess::Start(game, exe, {}), InvalidDataException) << exe;
}

TEST_F(GameProcessTest, ExecutableInASubfolderStartsInTheGameFolderAndCounts) {
  Log::Init(m_dir / "logs");
  const fs::path game = m_dir / "Game";
  fs::create_directories(game / "bin");
  fs::copy_file(ORV_TEST_CHILD, game / "bin" / kExe);
  // Both separators must lead to the same file, while the log keeps the name as it was passed.
  for (const std::string& exe : {"bin/" + kExe, "bin\\" + kExe}) {
    SCOPED_TRACE(exe);
    m_clients.push_back(GameProcess::Start(game, exe, {"report", (m_dir / "out").string(), "a"}));
    ASSERT_TRUE(m_clients.back().WaitForExit(30s));
    EXPECT_EQ(m_clients.back().ExitCode(), 0);
    // The working folder is Game and not Game/bin, where the executable lies.
    EXPECT_EQ(ReadFile(m_dir / "out"), fs::canonical(game).string() + "\na\0"s);
    EXPECT_NE(LogText().find(" INFO  start game: " + exe + " report "), std::string::npos) << LogText();
  }
  // The clients of the loop have ended, so one that stays alive is needed for this look.
  m_clients.push_back(GameProcess::Start(game, "bin/" + kExe, {"sleep", "60"}));
  EXPECT_TRUE(GameProcess::IsRunning(game));
}

TEST(GameProcessImagePath, OfALiveProcessAndOfNone) {
  EXPECT_EQ(GameProcess::ImagePath(::getpid()), fs::read_symlink("/proc/self/exe"));
  EXPECT_EQ(GameProcess::ImagePath(-1), std::nullopt);
}
