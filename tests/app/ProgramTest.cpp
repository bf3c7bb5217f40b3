// The launcher executable as a process: what each command line makes of it before any window opens.
#include "app/Program.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/services/SingleInstance.h"
#include "tests/app/support/ProcessRun.h"
#include "tests/support/Eventually.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace orv::launcher::tests;
using orv::launcher::Program;
using orv::tests::Eventually;
using orv::tests::ReadFile;
using orv::tests::SandboxHome;
using orv::tests::TempDir;

// Keeps the order of the arguments, which matters because a value is found by its place after its
// switch.
QStringList Q(const std::vector<std::string>& args) {
  QStringList list;
  for (const auto& a : args) list << QString::fromStdString(a);
  return list;
}

// Another launcher of this user: a process that holds the single-instance mutex.
class RunningLauncher {
 public:
  // Returns only after the child has written its marker file, so a launcher started afterwards
  // meets a mutex that is already held. The checks are non-fatal because a constructor cannot use
  // the fatal ones.
  explicit RunningLauncher(const TempDir& dir) {
    m_process.start(QStringLiteral(ORV_TEST_CHILD),
                    {QStringLiteral("mutex"), QString::fromLatin1(orv::launcher::services::SingleInstance::MutexName),
                     QString::fromStdString((dir / "holder").string())});
    EXPECT_TRUE(Eventually([&] { return fs::exists(dir / "holder"); }));
    EXPECT_EQ(ReadFile(dir / "holder"), "1");
  }
  // Waiting after the kill makes sure the process has ended before the test goes on. The marker
  // file stays behind.
  ~RunningLauncher() {
    m_process.kill();
    m_process.waitForFinished();
  }

 private:
  QProcess m_process;
};

// Searches all levels below the folder. A folder that is missing or unreadable sets the error
// code, which ends the loop and counts as no log.
bool AnyLogUnder(const fs::path& dir) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().extension() == ".log") return true;
  return false;
}

TEST(ProgramArguments, SwitchesAndValuesAreWholeArgumentsAndAPreviewNeedsItsPath) {
  using Args = std::vector<std::string>;
  EXPECT_TRUE(Program::Has({"a", "--missing"}, "--missing"));
  // The comparison is case-sensitive and covers the whole argument, so the form with "=1" does not
  // count as the switch.
  EXPECT_FALSE(Program::Has({"--Missing", "--missing=1"}, "--missing"));
  EXPECT_EQ(Program::Value({"--tab", "2", "--tab", "3"}, "--tab"), "2") << "the first occurrence";
  // The argument after the switch is taken as its value even if it looks like a switch itself;
  // only a switch in last place has none.
  EXPECT_EQ(Program::Value({"--state", "--tab"}, "--state"), "--tab");
  EXPECT_EQ(Program::Value({"--tab"}, "--tab"), std::nullopt);
  EXPECT_EQ(Program::PreviewPath(Args{"--render-preview", "out.png", "--settings"}), "out.png");
  EXPECT_EQ(Program::PreviewPath(Args{"--settings", "--render-preview"}), std::nullopt);
  EXPECT_EQ(Program::PreviewPath(Args{}), std::nullopt);
}

// "--version" runs nothing else: no clean-up, no uninstall, no lock, alone or beside another launcher.
TEST(LauncherProcess, VersionPrintsOnlyTheVersionAndTouchesNothing) {
  SandboxHome home;
  TempDir dir;
  const fs::path exe = CopyLauncher(dir.Path() / "install");
  // Planted once for all six runs, three command lines alone and three beside another launcher, so
  // a clean-up by any of them shows at the end.
  const auto leftovers = PlantLeftovers(exe);
  const std::vector<std::vector<std::string>> lines = {
      {"--version"}, {"--uninstall", "--version"}, {"--version", "--updated-from", "1"}};
  for (bool besideAnother : {false, true}) {
    std::unique_ptr<RunningLauncher> other;
    if (besideAnother) other = std::make_unique<RunningLauncher>(dir);
    for (const auto& args : lines) {
      const ProcessResult run = RunProcess(QString::fromStdString(exe.string()), Q(args));
      EXPECT_EQ(run.exitCode, 0) << args.front() << " beside another: " << besideAnother;
      EXPECT_EQ(run.out, "1.0.7\n");
      EXPECT_EQ(run.err, "");
    }
    // The holder is ended before its marker is removed. In the pass without another launcher there
    // is no marker, and remove then just returns false.
    other.reset();
    fs::remove(dir / "holder");
  }
  for (const auto& file : leftovers) EXPECT_TRUE(fs::exists(file)) << file;
}

// A second start clears the leftovers beside itself first, then hands over to the running launcher
// and exits with 0 without a log line; a "--render-preview" without its path is such a start too.
TEST(LauncherProcess, ASecondStartClearsLeftoversAndExits) {
  SandboxHome home;
  TempDir dir;
  // Declared after the folder it writes to, so it is destroyed first, and it holds the mutex
  // through both runs.
  RunningLauncher other(dir);
  const fs::path exe = CopyLauncher(dir.Path() / "install");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--state", "Ready", "--render-preview"}}) {
    // Planted anew for each command line, because the run before is expected to have deleted them.
    const auto leftovers = PlantLeftovers(exe);
    const ProcessResult run = RunProcess(QString::fromStdString(exe.string()), Q(args));
    EXPECT_TRUE(run.finished) << "a second start never reaches the user interface";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const auto& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
  }
  // Both places are searched, the user's home and the folder with the copied launcher, so a log in
  // either one fails the test.
  EXPECT_FALSE(AnyLogUnder(home.Home()));
  EXPECT_FALSE(AnyLogUnder(dir.Path()));
}

// Without a display the uninstall flow's boxes are console prompts (end of input answers them).
TEST(LauncherProcess, UninstallBesideARunningLauncherIsRefused) {
  SandboxHome home;
  TempDir dir;
  // An unset variable is kept apart from an empty one, so the end of the test sets it again only
  // if it was there before.
  const std::optional<std::string> display = qEnvironmentVariableIsSet("DISPLAY")
                                                 ? std::optional<std::string>(qgetenv("DISPLAY").toStdString())
                                                 : std::nullopt;
  // The launcher inherits this process's environment, so the variable has to go before the
  // launcher is started.
  qunsetenv("DISPLAY");
  const fs::path exe = CopyLauncher(dir.Path() / "install");
  // Gives the uninstall something to remove, so that its survival shows the refusal came before
  // any deletion.
  fs::create_directories(exe.parent_path() / ".orv");
  {
    RunningLauncher other(dir);
    const ProcessResult run = RunProcess(QString::fromStdString(exe.string()), {QStringLiteral("--uninstall")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Close the Orvandel launcher first"), std::string::npos) << run.err;
  }
  EXPECT_TRUE(fs::exists(exe.parent_path() / ".orv")) << "nothing was removed";
  if (display) qputenv("DISPLAY", QByteArray::fromStdString(*display));
}

TEST(LauncherProcess, AnExceptionEscapingAWorkerThreadIsLoggedAsUnhandled) {
  struct Case {
    const char* mode;
    std::string line;
  };
  // An exception derived from std::exception is logged with its type and message, anything else
  // with the bare word. The line end in the second text proves that nothing follows it there.
  for (const Case& c : {Case{"unhandled", " ERROR unhandled: std::runtime_error: worker failed"},
                        Case{"unhandled-other", " ERROR unhandled\r\n"}}) {
    TempDir logs;
    const ProcessResult run =
        RunProcess(QStringLiteral(ORV_APP_PROBE), {QString::fromLatin1(c.mode), QString::fromStdString(logs.Path().string())});
    EXPECT_TRUE(run.crashed) << c.mode << ": the process ends as for any unhandled exception";
    std::string text;
    // Joins all files in the folder, so the test does not depend on the log's name; with no file
    // the text stays empty and the search below fails.
    for (const auto& entry : fs::directory_iterator(logs.Path())) text += ReadFile(entry.path());
    EXPECT_NE(text.find(c.line), std::string::npos) << c.mode << ": " << text;
  }
}

}  // namespace
