/*
 * Runs the process classes against real processes and checks their answers with /proc, waitpid and
 * files the children write. The children run the program at kChild, or a copy of it under another
 * name, and its first argument picks what it does. A child keeps its own pace, so tests wait for
 * its file, its zombie state or its exit before judging it. An ended child keeps its id and /proc
 * entry until someone waits for it, and several tests depend on who does that and when.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/ChildProcess.h"
#include "platform/ProcessHandle.h"
#include "platform/Processes.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

using namespace orv::platform;
using orv::tests::Eventually;
using orv::tests::ReadFile;
using orv::tests::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace {

const fs::path kChild = ORV_TEST_CHILD;

// The text of /proc/<pid>/stat; empty when there is no such process, also when it is reaped while
// the file is read (the read then fails with ESRCH, which the stream reports by throwing).
std::string StatText(int pid) {
  try {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};
  }
}

// The state letter of /proc/<pid>/stat; '\0' when there is no such process.
char State(int pid) {
  const std::string text = StatText(pid);
  // The command name stands in parentheses and may hold spaces or a ')' itself, so the last ')' is
  // taken as its end. In "7 (a) b) S 1" the state 'S' is two characters behind it, past one blank.
  auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '\0' : text[close + 2];
}

bool IsZombie(int pid) { return State(pid) == 'Z'; }

// The start time (in clock ticks since boot) of the process with this id, 0 when there is none. Ids
// are reused quickly on a busy machine, so "the same process" is the id with the same start time.
unsigned long long StartTime(int pid) {
  const std::string text = StatText(pid);
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // The text left starts at field 3, the state letter. Reading fields 3 to 21 puts the stream just
  // before field 22, the start time.
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  unsigned long long start = 0;
  fields >> start;
  return start;
}
// Holds when the id names no process (start time 0) and also when a new process got the id. Take
// the start time while the process lives: a 0 noted too late would match the 0 of an unused id.
bool IsGone(int pid, unsigned long long startTime) { return StartTime(pid) != startTime; }

// A copy of the test program under another file name, as a game client would be.
fs::path CopyChild(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  // Without options copy_file throws when the target exists, so a name can be used once per
  // folder.
  fs::copy_file(kChild, folder / name);
  return folder / name;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    // A part counts only once its separator is met, and text after the last separator is dropped.
    // "a", NUL, NUL gives "a" and "", which keeps empty arguments and adds no extra part at the
    // end.
    if (c == separator) parts.push_back(std::exchange(part, {}));
    else part += c;
  }
  return parts;
}

bool Contains(const std::vector<ProcessInfo>& list, int pid) {
  return std::any_of(list.begin(), list.end(), [&](const ProcessInfo& p) { return p.Id == pid; });
}

}  // namespace

TEST(ChildProcessTest, PassesArgumentsExactlyWithoutShellInTheWorkingFolder) {
  TempDir dir;
  fs::create_directories(dir / "work folder");
  const std::vector<std::string> given = {"plain", "two words", "\"quoted\"", "'single'", "", "$HOME", "*",
                                          "a\\b", "x; echo no", "tab\there", "new\nline", "\xC3\xBC"};
  std::vector<std::string> args = {"report", (dir / "out").string()};
  args.insert(args.end(), given.begin(), given.end());
  auto child = ChildProcess::Start(kChild, args, dir / "work folder");
  ASSERT_TRUE(child.WaitForExit(30s));
  EXPECT_EQ(child.ExitCode(), 0);
  std::string out = ReadFile(dir / "out");
  // Only the first newline ends the folder line, because one of the arguments holds a newline too.
  auto newline = out.find('\n');
  EXPECT_EQ(fs::path(out.substr(0, newline)), fs::canonical(dir / "work folder"));
  EXPECT_EQ(Split(out.substr(newline + 1), '\0'), given);
}

TEST(ChildProcessTest, ExitStateWhileRunningAfterExitAndAfterKill) {
  auto exits = ChildProcess::Start(kChild, {"exit", "7"}, {});
  ASSERT_TRUE(exits.WaitForExit(30s));
  EXPECT_TRUE(exits.HasExited());
  EXPECT_EQ(exits.ExitCode(), 7);

  auto sleeps = ChildProcess::Start(kChild, {"sleep", "60"}, {});
  EXPECT_FALSE(sleeps.HasExited());
  EXPECT_EQ(sleeps.ExitCode(), std::nullopt);
  EXPECT_FALSE(sleeps.WaitForExit(1ms));
  sleeps.KillTree();
  ASSERT_TRUE(sleeps.WaitForExit(30s));
  // An end by signal is reported as 128 plus the signal number, here 128 + 9 = 137.
  EXPECT_EQ(sleeps.ExitCode(), 128 + SIGKILL);
  sleeps.KillTree();  // already reaped: nothing to do
}

TEST(ChildProcessTest, StartFailuresCarryTheirErrno) {
  TempDir dir;
  orv::tests::WriteFile(dir / "not-executable", "data");
  struct Case {
    fs::path program, folder;
    int err;
  } cases[] = {
      {dir / "missing", {}, ENOENT},
      {kChild, dir / "no-such-folder", ENOENT},
      {dir / "not-executable", {}, EACCES},
  };
  // The errors arise at different steps: no program, no working folder for a program that does
  // exist, and a file without execute permission. Each must reach the caller as an exception, not
  // as a child that starts and exits.
  for (const auto& c : cases) {
    try {
      ChildProcess::Start(c.program, {"exit", "0"}, c.folder);
      ADD_FAILURE() << c.program << " started";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), c.err) << c.program << ": " << e.what();
    }
  }
}

TEST(ChildProcessTest, ReleasedChildrenAreReapedWhenTheyEnd) {
  auto exited = ChildProcess::Start(kChild, {"exit", "0"}, {});
  int exitedId = exited.Id();
  // The zombie state shows that the child has ended and nobody has reaped it, so Release meets a
  // child that is already over. The second half covers one still running.
  ASSERT_TRUE(Eventually([&] { return IsZombie(exitedId); }));
  exited.Release();
  EXPECT_FALSE(exited);
  EXPECT_TRUE(Eventually([&] { return !IsZombie(exitedId); }));

  int runningId = 0;
  unsigned long long runningStart = 0;
  {
    auto running = ChildProcess::Start(kChild, {"sleep", "1"}, {});
    runningId = running.Id();
    runningStart = StartTime(runningId);
  }  // released by its destructor while it still sleeps
  EXPECT_TRUE(Eventually([&] { return IsGone(runningId, runningStart); }));
}

TEST(ChildProcessTest, ReaperLeavesOtherChildrenToTheirOwner) {
  // A child this test starts itself, and waits for itself, after the reaper has seen children end.
  pid_t own = 0;
  std::string exe = kChild.string();
  char* argv[] = {exe.data(), const_cast<char*>("exit"), const_cast<char*>("5"), nullptr};
  ASSERT_EQ(::posix_spawn(&own, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  // The child must be a zombie before the others are released: a reaper that waits for any child
  // would then take its status, and the waitpid below would fail with ECHILD.
  ASSERT_TRUE(Eventually([&] { return IsZombie(own); }));
  for (int i = 0; i < 3; ++i) ChildProcess::Start(kChild, {"exit", "0"}, {}).Release();
  auto last = ChildProcess::Start(kChild, {"exit", "0"}, {});
  int lastId = last.Id();
  last.Release();
  ASSERT_TRUE(Eventually([&] { return !IsZombie(lastId); }));
  int status = 0;
  ASSERT_EQ(::waitpid(own, &status, 0), own);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
}

TEST(ChildProcessTest, KillTreeEndsGrandchildren) {
  // Orphaned grandchildren come to this process, so the test can see how the grandchild ended.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempDir dir;
  auto child = ChildProcess::Start(kChild, {"tree", (dir / "grandchild").string()}, {});
  ASSERT_TRUE(Eventually([&] { return fs::exists(dir / "grandchild"); }));
  pid_t grandchild = std::stoi(ReadFile(dir / "grandchild"));
  child.KillTree();
  ASSERT_TRUE(child.WaitForExit(30s));
  int status = 0;
  // The grandchild becomes a child of this process only when its own parent ends. Without the
  // WaitForExit above, this waitpid could come too early and fail with ECHILD.
  ASSERT_EQ(::waitpid(grandchild, &status, 0), grandchild);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(ChildProcessTest, ChildGetsOnlyStandardDescriptors) {
  TempDir dir;
  int leaked[2];
  ASSERT_EQ(::pipe(leaked), 0);  // deliberately without O_CLOEXEC
  auto child = ChildProcess::Start(kChild, {"fds", (dir / "fds").string()}, {});
  ASSERT_TRUE(child.WaitForExit(30s));
  ::close(leaked[0]);
  ::close(leaked[1]);
  // The child leaves out the descriptor it lists the folder with, and comparing sets makes the
  // order of the listing irrelevant.
  auto fds = Split(ReadFile(dir / "fds"), '\n');
  EXPECT_EQ(std::set<std::string>(fds.begin(), fds.end()), (std::set<std::string>{"0", "1", "2"}));
}

TEST(ProcessHandleTest, WaitsForAProcessByIdAndRefusesIdsBelowOne) {
  // To calls such as kill, 0 and negative numbers can mean process groups. They are an error here,
  // while an id without a process gives an empty result, as at the end of this test.
  for (int id : {0, -1, -12345}) {
    try {
      ProcessHandle::Open(id);
      ADD_FAILURE() << id << " accepted";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), EINVAL);
    }
  }
  auto child = ChildProcess::Start(kChild, {"sleep", "60"}, {});
  auto handle = ProcessHandle::Open(child.Id());
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->Id(), child.Id());
  EXPECT_FALSE(handle->HasExited());
  EXPECT_FALSE(handle->WaitForExit(20ms));
  child.KillTree();
  EXPECT_TRUE(handle->WaitForExit(30s));
  EXPECT_TRUE(handle->HasExited());

  int id = child.Id();
  ASSERT_TRUE(child.WaitForExit(30s));  // reaped: the id names no process now
  EXPECT_FALSE(ProcessHandle::Open(id));
}

TEST(ProcessesTest, FindsByNameIgnoringCaseAndTheExecutableSuffix) {
  TempDir dir;
  auto withSuffix = ChildProcess::Start(CopyChild(dir / "a", "orvFindProbe.X86_64"), {"sleep", "60"}, {});
  auto without = ChildProcess::Start(CopyChild(dir / "b", "OrvFindProbe"), {"sleep", "60"}, {});
  auto other = ChildProcess::Start(CopyChild(dir / "c", "orvFindProbe2.x86_64"), {"sleep", "60"}, {});

  auto found = Processes::FindByName("ORVFINDPROBE");
  EXPECT_TRUE(Contains(found, withSuffix.Id()));
  EXPECT_TRUE(Contains(found, without.Id()));
  EXPECT_FALSE(Contains(found, other.Id()));
  for (const auto& p : found) {
    if (p.Id == withSuffix.Id()) {
      EXPECT_EQ(p.Image, fs::canonical(dir / "a" / "orvFindProbe.X86_64"));
    }
  }
  // The start of a name and a partial suffix find nothing. Neither does the full file name: the
  // suffix is dropped from the image's name, not from the name searched for.
  for (const char* name : {"orvFindProb", "orvFindProbe.x86", "orvFindProbe.x86_64"})
    EXPECT_FALSE(Contains(Processes::FindByName(name), withSuffix.Id())) << name;
  for (auto* c : {&withSuffix, &without, &other}) c->KillTree();
}

TEST(ProcessesTest, UnreadableImageIsMatchedByItsShortenedCommandName) {
  TempDir dir;
  // 21 characters: the kernel keeps "OrvZombieProbe." as the command name.
  auto child = ChildProcess::Start(CopyChild(dir.Path(), "OrvZombieProbe.x86_64"), {"exit", "0"}, {});
  int id = child.Id();
  ASSERT_TRUE(Eventually([&] { return IsZombie(id); }));  // ended, not reaped: its image is gone
  EXPECT_EQ(Processes::ImagePath(id), std::nullopt);
  // Only the 15 kept characters are left to compare with, so the match has to work on the suffixed
  // name cut to that length.
  auto found = Processes::FindByName("orvzombieprobe");
  ASSERT_TRUE(Contains(found, id));
  for (const auto& p : found) {
    if (p.Id == id) {
      EXPECT_EQ(p.Image, std::nullopt);
      EXPECT_TRUE(p.Zombie);
      EXPECT_EQ(p.CommandLine, std::nullopt);
      EXPECT_EQ(p.WorkingFolder, std::nullopt);
    }
  }
  // Asking for the exit state reaps the child, after which its id is no longer found; the checks
  // on the zombie have to come first.
  EXPECT_TRUE(child.HasExited());
  EXPECT_FALSE(Contains(Processes::FindByName("orvzombieprobe"), id));
}

TEST(ProcessesTest, ReadsTheCommandLineAndWorkingFolderOfALiveProcess) {
  TempDir dir;
  const fs::path program = CopyChild(dir / "bin", "OrvReadProbe");
  fs::create_directories(dir / "work");
  auto child = ChildProcess::Start(program, {"sleep", "60", "two words", ""}, dir / "work");
  const auto read = Processes::Read(child.Id());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Id, child.Id());
  EXPECT_EQ(read->Image, fs::canonical(program));
  EXPECT_FALSE(read->Zombie);
  // The command line holds the program path as it was passed, while Image is the resolved one. The
  // empty last argument must not be lost.
  EXPECT_EQ(read->CommandLine, (std::vector<std::string>{program.string(), "sleep", "60", "two words", ""}));
  EXPECT_EQ(read->WorkingFolder, fs::canonical(dir / "work"));
  EXPECT_FALSE(Processes::Read(0));
  child.KillTree();
}

TEST(ProcessesTest, AProcessWhoseFirstThreadEndedRunsOnAndIsNoZombie) {
  TempDir dir;
  auto child = ChildProcess::Start(CopyChild(dir.Path(), "OrvLeaderProbe"), {"leader-exit"}, {});
  const int id = child.Id();
  // /proc shows 'Z' once the first thread has ended, though the second still sleeps. Read must
  // look beyond that letter, or a running program would pass for an ended one.
  ASSERT_TRUE(Eventually([&] { return IsZombie(id); }));  // the first thread's state
  const auto read = Processes::Read(id);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->Zombie);
  EXPECT_FALSE(child.HasExited());
  child.KillTree();
  ASSERT_TRUE(child.WaitForExit(30s));
}

TEST(ProcessesTest, ImagePathOfALiveProcess) {
  EXPECT_EQ(Processes::ImagePath(::getpid()), fs::read_symlink("/proc/self/exe"));
  EXPECT_EQ(Processes::ImagePath(0), std::nullopt);
  EXPECT_FALSE(Processes::AllowSetForeground(::getpid()));
}

TEST(ProcessesTest, RunningImageIsFoundUnderEveryNameItHasButNeverThroughASymlink) {
  TempDir dir;
  fs::path image = CopyChild(dir.Path(), "OrvImageProbe");
  auto child = ChildProcess::Start(image, {"sleep", "60"}, {});
  fs::create_hard_link(image, dir / "second-name");
  fs::create_symlink(image, dir / "link");
  // The hard link is the same file as the running image; the copy has equal bytes but is a file of
  // its own, so it must not count.
  fs::copy_file(image, dir / "copy");
  EXPECT_TRUE(Processes::IsRunningImage(image));
  EXPECT_TRUE(Processes::IsRunningImage(dir / "second-name"));
  EXPECT_FALSE(Processes::IsRunningImage(dir / "link"));
  EXPECT_FALSE(Processes::IsRunningImage(dir / "copy"));
  EXPECT_FALSE(Processes::IsRunningImage(dir / "missing"));
  EXPECT_FALSE(Processes::IsRunningImage(dir.Path()));

  // The name it was started under is replaced: the process is found through the name left.
  fs::rename(dir / "copy", image);
  // The path now names the copied file, which no process runs. The running file lives on under
  // second-name, so the answer has to follow the file and not the path used at the start.
  EXPECT_FALSE(Processes::IsRunningImage(image));
  EXPECT_TRUE(Processes::IsRunningImage(dir / "second-name"));

  child.KillTree();
  ASSERT_TRUE(child.WaitForExit(30s));
  EXPECT_FALSE(Processes::IsRunningImage(dir / "second-name"));
}
