#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/services/Installer.h"
#include "app/services/MessageBox.h"
#include "app/services/SelfDelete.h"
#include "app/services/Shortcuts.h"
#include "core/AppsAndFeatures.h"
#include "core/Errors.h"
#include "core/GamePlatform.h"
#include "core/GameProcess.h"
#include "core/InstallLayout.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/WindowsInstallRegistry.h"
#include "core/io/SafeFs.h"
#include "platform/ChildProcess.h"
#include "platform/Registry.h"
#include "tests/support/Eventually.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

namespace Installer = orv::launcher::services::Installer;
namespace MessageBox = orv::launcher::services::MessageBox;
namespace SelfDelete = orv::launcher::services::SelfDelete;
namespace Shortcuts = orv::launcher::services::Shortcuts;
namespace SafeFs = orv::launcher::core::io::SafeFs;
namespace AppsAndFeatures = orv::launcher::core::AppsAndFeatures;
using orv::launcher::core::GamePlatform;
using orv::launcher::core::InstallLayout;
using orv::launcher::core::IoException;
using orv::launcher::core::WindowsInstallRegistry;
using orv::platform::ChildProcess;
using orv::platform::Registry;
using orv::tests::Eventually;
using orv::tests::LogCapture;
using orv::tests::ReadFile;
using orv::tests::SandboxHome;
using orv::tests::TempDir;
using orv::tests::WriteFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTitle = "Uninstall Orvandel";
constexpr unsigned kInfo = 0x10040;
constexpr unsigned kWarning = 0x10030;
constexpr unsigned kConfirm = 0x10124;

struct Ran {
  int exitCode = -1;
  std::string output;  // standard output and error
};

// Runs `program` with `args` in this process's environment plus `extra`, and waits for it.
Ran RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& extra = {}) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(extra);
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  Ran ran;
  if (!process.waitForStarted(30000)) {
    ran.output = program.toStdString() + " did not start: " + process.errorString().toStdString();
    return ran;
  }
  process.closeWriteChannel();
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished(30000);
  }
  ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  ran.output = process.readAll().toStdString();
  return ran;
}

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// What desktop-file-validate said, but for its one remark on every entry: the description is the
// product's name, the same text as the entry's name.
std::string Complaints(const std::string& output) {
  std::istringstream lines(output);
  std::string rest;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("value \"Orvandel\" for key \"Comment\" in group \"Desktop Entry\" looks the same as that "
                  "of key \"Name\"") == std::string::npos) {
      rest += line + "\n";
    }
  }
  return rest;
}

// A sandboxed home, an install root and a launcher outside it; the retry waits of file operations
// are skipped and injected faults are cleared at the end.
class InstallerTest : public ::testing::Test {
 protected:
  InstallerTest() {
    m_previousSleep = SafeFs::SetSleepForTests([](std::chrono::milliseconds) {});
    fs::create_directories(m_dir / "bin");
    fs::copy_file(ORV_TEST_LAUNCHER, m_exe);
  }
  ~InstallerTest() override {
    SafeFs::SetFaultForTests({});
    SafeFs::SetSleepForTests(m_previousSleep);
    for (auto& c : m_clients) c.KillTree();
    for (auto& c : m_clients) c.WaitForExit(30s);
    orv::launcher::core::Log::Reset();
  }

  // An install as a finished update leaves it, registered with shortcuts.
  void MakeInstall() {
    WriteFile(m_root / "Game" / "data.bin", "0123456789");
    WriteFile(m_root / ".orv" / "state.json", "{}");
    Installer::Register(m_root, m_exe, true);
  }
  fs::path Shared() const { return InstallLayout::SharedData(); }
  static std::string RegistryText() {
    const fs::path file = Registry::CurrentUser().File();
    return fs::exists(file) ? ReadFile(file) : "";
  }
  // Answers every box with `answer` (OK boxes with OK) and keeps what was shown.
  MessageBox::Ask Answer(int answer) {
    return [this, answer](const MessageBox::Box& box) {
      m_boxes.push_back(box);
      return (box.Flags & 0xF) == MessageBox::YesNo ? answer : MessageBox::IdOk;
    };
  }

  SandboxHome m_home;
  TempDir m_dir;
  const fs::path m_root = m_dir / "Orvandel";
  const fs::path m_exe = m_dir / "bin" / orv::launcher::core::Platform::LauncherFile;
  std::vector<MessageBox::Box> m_boxes;
  std::vector<ChildProcess> m_clients;
  SafeFs::SleepFunction m_previousSleep;
};

}  // namespace

// Every way the uninstall flow ends, with the boxes it showed, its exit code and what it left.
TEST_F(InstallerTest, UninstallOutcomes) {
  struct Case {
    const char* name;
    bool install;
    bool launcherRunning;
    bool gameRunning;
    int answer;
    int undeletable;  // launcher files in the root whose deletion fails, besides the game and meta folders
    int exitCode;
    std::vector<std::pair<std::string, unsigned>> boxes;  // text ("" = the confirmation) and flags
    bool removed;
  };
  const std::string removed = "Orvandel was removed (1.5 GB freed).";
  const std::vector<Case> cases = {
      {"no install", false, false, false, MessageBox::IdYes, 0, 0,
       {{"Orvandel is not installed for this Linux user.", kInfo}}, false},
      {"launcher running", true, true, false, MessageBox::IdYes, 0, 1,
       {{"Close the Orvandel launcher first, then uninstall again.", kWarning}}, false},
      {"game running", true, false, true, MessageBox::IdYes, 0, 1,
       {{"Orvandel is running. Close the game first, then uninstall again.", kWarning}}, false},
      {"answered no", true, false, false, MessageBox::IdNo, 0, 1, {{"", kConfirm}}, false},
      {"yes", true, false, false, MessageBox::IdYes, 0, 0, {{"", kConfirm}, {removed, kInfo}}, true},
      {"yes with undeletable files", true, false, false, MessageBox::IdYes, 7, 0,
       {{"", kConfirm}, {"failures", kWarning}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxHome home;
    TempDir dir;
    const fs::path root = dir / "Orvandel";
    m_boxes.clear();
    WriteFile(root / "Game" / "KeltoClient.x86_64", "");
    WriteFile(root / ".orv" / "state.json", "{}");
    // 1,610,612,736 bytes without using the disk: a sparse file.
    WriteFile(root / "Game" / "data.bin", "");
    fs::resize_file(root / "Game" / "data.bin", 1610612736 - 2);
    Installer::Register(root, m_exe, true);
    WriteFile(Shared() / "runtime" / "lib.so", "x");
    WriteFile(Shared() / "cache" / "feed.json", "x");
    std::vector<fs::path> undeletable;
    for (int i = 0; i < c.undeletable; ++i) {
      undeletable.push_back(root / ("OrvandelLauncher." + std::to_string(i) + ".old"));
      WriteFile(undeletable.back(), "old");
    }
    if (!c.install) fs::remove_all(root / ".orv");
    if (c.gameRunning) {
      fs::copy_file(ORV_TEST_CHILD, root / "Game" / "KeltoClient.x86_64", fs::copy_options::overwrite_existing);
      m_clients.push_back(orv::launcher::core::GameProcess::Start(root / "Game", "KeltoClient.x86_64", {"sleep", "60"}));
      ASSERT_TRUE(Eventually([&] { return orv::launcher::core::GameProcess::IsRunning(root / "Game"); }));
    }
    if (c.undeletable > 0) {
      SafeFs::SetFaultForTests([&](std::string_view step, const fs::path& path) {
        bool failing = path == root / "Game" / "data.bin" || path == root / ".orv" / "state.json";
        for (const auto& f : undeletable) failing = failing || path == f;
        if (step == "delete" && failing) throw IoException(orv::launcher::core::IoErrorKind::AccessDenied, "locked");
      });
    }
    const std::string before = RegistryText();

    EXPECT_EQ(Installer::Uninstall(m_exe, c.launcherRunning, Answer(c.answer)), c.exitCode);
    SafeFs::SetFaultForTests({});
    for (auto& client : m_clients) client.KillTree();
    for (auto& client : m_clients) client.WaitForExit(30s);
    m_clients.clear();

    ASSERT_EQ(m_boxes.size(), c.boxes.size());
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(m_boxes[i].Title, kTitle);
      EXPECT_EQ(m_boxes[i].Flags, c.boxes[i].second);
      std::string expected = c.boxes[i].first;
      if (expected.empty()) {
        expected = "Remove Orvandel and all its game files from\n" + root.string() + "?\n\nYour in-game settings are kept.";
      } else if (expected == "failures") {
        // Nine failures, the first eight shown: the two folders, then six of the launcher files (in the
        // order the folder lists them).
        expected = "Orvandel was removed, but some files could not be deleted:\n\n" + (root / "Game").string() +
                   ": locked\n" + (root / ".orv").string() + ": locked";
        std::string text = m_boxes[i].Text;
        ASSERT_EQ(text.rfind(expected, 0), 0u) << text;
        std::istringstream rest(text.substr(expected.size()));
        std::vector<std::string> lines;
        for (std::string line; std::getline(rest, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), 7u) << text;
        EXPECT_EQ(lines[0], "");
        for (std::size_t l = 1; l < lines.size(); ++l) {
          bool known = false;
          for (const auto& f : undeletable) known = known || lines[l] == f.string() + ": locked";
          EXPECT_TRUE(known) << lines[l];
        }
        continue;
      }
      EXPECT_EQ(m_boxes[i].Text, expected);
    }
    if (c.removed) {
      EXPECT_EQ(fs::exists(root), c.undeletable > 0);
      EXPECT_FALSE(fs::exists(Installer::DesktopShortcut()));
      EXPECT_FALSE(fs::exists(Installer::StartMenuFolder()));
      EXPECT_FALSE(fs::exists(Shortcuts::IconFile()));
      EXPECT_FALSE(fs::exists(Shared()));
      EXPECT_FALSE(Registry::CurrentUser().KeyExists("Software\\Orvandel"));
      EXPECT_FALSE(Registry::CurrentUser().KeyExists(AppsAndFeatures::Key));
      EXPECT_TRUE(fs::exists(m_exe)) << "a launcher outside the root stays";
    } else if (c.install) {
      EXPECT_EQ(RegistryText(), before);
      EXPECT_TRUE(fs::exists(root / "Game" / "data.bin"));
      EXPECT_TRUE(fs::exists(root / "OrvandelLauncher"));
      EXPECT_TRUE(fs::exists(Installer::DesktopShortcut()));
      EXPECT_TRUE(fs::exists(Shortcuts::IconFile()));
      EXPECT_TRUE(fs::exists(Shared() / "runtime" / "lib.so"));
    } else {
      // Nothing to uninstall: the stale records go, files stay.
      EXPECT_FALSE(Registry::CurrentUser().KeyExists(AppsAndFeatures::Key));
      EXPECT_FALSE(WindowsInstallRegistry().InstallDir().has_value());
      EXPECT_TRUE(fs::exists(root / "Game" / "data.bin"));
    }
  }
}

// The remembered root is uninstalled even when the launcher runs from elsewhere; a root that is gone
// while the launcher's own folder is an install makes that folder the one uninstalled.
TEST_F(InstallerTest, UninstallFindsTheRememberedRootElseTheLaunchersFolder) {
  MakeInstall();
  WriteFile(m_root / "notes.txt", "mine");
  EXPECT_EQ(Installer::Uninstall(m_exe, false, Answer(MessageBox::IdYes)), 0);
  EXPECT_FALSE(fs::exists(m_root / "Game"));
  EXPECT_FALSE(fs::exists(m_root / "OrvandelLauncher"));
  EXPECT_EQ(ReadFile(m_root / "notes.txt"), "mine") << "other files in the root stay";

  const fs::path here = m_dir / "bin";
  fs::create_directories(here / ".orv");
  WindowsInstallRegistry().SetInstallDir((m_dir / "gone").string());
  m_boxes.clear();
  EXPECT_EQ(Installer::Uninstall(m_exe, false, Answer(MessageBox::IdNo)), 1);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].Text.find("\n" + here.string() + "?"), std::string::npos) << m_boxes[0].Text;
}

// Links in the places the flow cleans (the start-menu folder, the shared runtime folders, the game
// folder) go as links; what they point at stays.
TEST_F(InstallerTest, UninstallFollowsNoLinkOut) {
  MakeInstall();
  const fs::path outside = m_dir / "outside";
  WriteFile(outside / "keep.txt", "keep");
  fs::remove_all(Installer::StartMenuFolder());
  fs::create_directory_symlink(outside, Installer::StartMenuFolder());
  fs::create_directories(Shared());
  fs::create_directory_symlink(outside, Shared() / "runtime");
  fs::remove_all(m_root / "Game");
  fs::create_directory_symlink(outside, m_root / "Game");

  EXPECT_EQ(Installer::Uninstall(m_exe, false, Answer(MessageBox::IdYes)), 0);
  EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(Installer::StartMenuFolder())));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Shared())));
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_root)));
}

// A second registration changes nothing: the same registry file, shortcuts and launcher copy.
TEST_F(InstallerTest, RegisterTwiceGivesTheSameRecords) {
  fs::create_directories(m_root / ".orv");
  Installer::Register(m_root, m_exe, true);
  const std::string registry = RegistryText();
  const fs::path startMenu = Installer::StartMenuFolder() / "Orvandel.desktop";
  const std::string desktop = ReadFile(Installer::DesktopShortcut());
  const std::string menu = ReadFile(startMenu);
  Installer::Register(m_root, m_exe, true);
  Installer::EnsureRegistered(m_root, m_exe, true);
  Installer::EnsureRegistered(m_root, m_exe, false);

  EXPECT_EQ(RegistryText(), registry);
  EXPECT_EQ(ReadFile(Installer::DesktopShortcut()), desktop);
  EXPECT_EQ(ReadFile(startMenu), menu);
  EXPECT_EQ(ReadFile(m_root / "OrvandelLauncher"), ReadFile(m_exe));
  EXPECT_EQ(fs::status(m_root / "OrvandelLauncher").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(WindowsInstallRegistry().InstallDir(), m_root.string());
  const auto uninstall = Registry::CurrentUser().GetValue(AppsAndFeatures::Key, "UninstallString");
  ASSERT_TRUE(uninstall.has_value());
  EXPECT_EQ(uninstall->Text, "\"" + (m_root / "OrvandelLauncher").string() + "\" --uninstall");
  EXPECT_EQ(desktop, Shortcuts::DesktopEntry(m_root / "OrvandelLauncher"));
  EXPECT_EQ(menu, desktop);
  for (const auto& e : fs::directory_iterator(m_root)) {
    EXPECT_TRUE(e.path().filename() == "OrvandelLauncher" || e.path().filename() == ".orv") << e.path();
  }
}

// Shortcuts at start-up only for an adopted install that has no desktop shortcut; a launcher copy
// already in the root is never replaced.
TEST_F(InstallerTest, EnsureRegisteredShortcutsAndAnExistingCopy) {
  fs::create_directories(m_root / ".orv");
  WriteFile(m_root / "OrvandelLauncher", "older launcher");
  fs::permissions(m_root / "OrvandelLauncher", static_cast<fs::perms>(0755));
  const fs::path menu = Installer::StartMenuFolder() / "Orvandel.desktop";

  Installer::EnsureRegistered(m_root, m_exe, false);
  EXPECT_FALSE(fs::exists(Installer::DesktopShortcut()));
  Installer::EnsureRegistered(m_root, m_exe, true);
  EXPECT_TRUE(fs::exists(Installer::DesktopShortcut()));
  EXPECT_TRUE(fs::exists(menu));
  fs::remove(menu);
  Installer::EnsureRegistered(m_root, m_exe, true);
  EXPECT_FALSE(fs::exists(menu)) << "the desktop shortcut exists, so none is made";
  EXPECT_EQ(ReadFile(m_root / "OrvandelLauncher"), "older launcher");
}

// A root that cannot take the launcher copy (refused, a full disk, a failure on the way), that is a
// file, or where something that is no launcher holds the launcher's name fails with an I/O error and
// leaves nothing registered, no partial launcher and the foreign file as it was.
TEST_F(InstallerTest, InstallFailuresLeaveNothingRegistered) {
  struct Case {
    const char* name;
    const char* step;  // where the failure is injected; none: the root is a file
    int error;
  } cases[] = {{"access denied", "copy", EACCES},
               {"disk full", "copy", ENOSPC},
               {"flush fails", "flush", EIO},
               {"final name fails", "link", EIO},
               {"root is a file", nullptr, 0},
               {"a folder holds the launcher's name", nullptr, 1},
               {"a file that cannot run holds it", nullptr, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxHome home;
    TempDir dir;
    const fs::path root = dir / "Orvandel";
    if (c.step == nullptr && c.error == 0) {
      WriteFile(root, "a file");
    } else if (c.step == nullptr) {
      fs::create_directories(root / "OrvandelLauncher");
      if (c.error == 2) {
        fs::remove(root / "OrvandelLauncher");
        WriteFile(root / "OrvandelLauncher", "notes");
      }
    } else {
      SafeFs::SetFaultForTests([&](std::string_view step, const fs::path&) {
        if (step == c.step) throw std::system_error(c.error, std::generic_category(), c.step);
      });
    }
    EXPECT_THROW(Installer::Install(root, m_exe), IoException);
    SafeFs::SetFaultForTests({});
    EXPECT_EQ(RegistryText(), "");
    EXPECT_FALSE(fs::exists(Installer::DesktopShortcut()));
    if (c.step != nullptr) {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{".orv"});
    } else if (c.error == 2) {
      EXPECT_EQ(ReadFile(root / "OrvandelLauncher"), "notes");
    }
  }
}

// The copy in the new root is started with the hand-over switch and this process's id, in the root.
TEST_F(InstallerTest, InstallStartsTheCopyWithUpdatedFrom) {
  const fs::path report = m_dir / "report";
  ::setenv("ORV_TEST_LAUNCHER_REPORT", report.c_str(), 1);
  LogCapture log(m_dir / "logs");
  Installer::Install(m_root, m_exe);
  ::unsetenv("ORV_TEST_LAUNCHER_REPORT");
  ASSERT_TRUE(Eventually([&] { return fs::exists(report); }));
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(ReadFile(report), m_root.string() + "\n--updated-from" + std::string(1, '\0') + pid + std::string(1, '\0'));
  EXPECT_TRUE(fs::is_directory(m_root / ".orv"));
  EXPECT_TRUE(fs::exists(Installer::DesktopShortcut()));
  EXPECT_NE(log.Text().find("installed to " + m_root.string()), std::string::npos);
}

// Adopting keeps what the folder holds and makes its meta folder.
TEST_F(InstallerTest, AdoptKeepsTheGame) {
  const fs::path report = m_dir / "report";
  WriteFile(m_root / "Game" / "KeltoClient.x86_64", "client");
  ::setenv("ORV_TEST_LAUNCHER_REPORT", report.c_str(), 1);
  LogCapture log(m_dir / "logs");
  Installer::Adopt(m_root, m_exe);
  ::unsetenv("ORV_TEST_LAUNCHER_REPORT");
  ASSERT_TRUE(Eventually([&] { return fs::exists(report); }));
  EXPECT_EQ(ReadFile(m_root / "Game" / "KeltoClient.x86_64"), "client");
  EXPECT_TRUE(InstallLayout::HoldsGame(m_root));
  EXPECT_NE(log.Text().find("adopted existing install " + m_root.string()), std::string::npos);
}

// The game record reaches an existing entry only, and never throws.
TEST_F(InstallerTest, RecordGame) {
  Installer::RecordGame("2.3.4", 5 * 1024);
  EXPECT_FALSE(Registry::CurrentUser().KeyExists(AppsAndFeatures::Key));
  MakeInstall();
  Installer::RecordGame("2.3.4", 5 * 1024);
  EXPECT_EQ(Registry::CurrentUser().GetValue(AppsAndFeatures::Key, "DisplayVersion")->Text, "2.3.4");
  EXPECT_EQ(Registry::CurrentUser().GetValue(AppsAndFeatures::Key, "EstimatedSize")->Number, 5u);
}

TEST(InstallerSamePath, FullPathsIgnoringCase) {
  EXPECT_TRUE(Installer::SamePath("/a/B/../c", "/A/c"));
  EXPECT_TRUE(Installer::SamePath("/a/./b", "/a/b"));
  EXPECT_FALSE(Installer::SamePath("/a/b", "/a/c"));
}

// Exec lines quote every argument and escape what the shell-like rules reserve; every value escapes
// its backslashes.
TEST(InstallerShortcuts, DesktopEntryText) {
  EXPECT_EQ(Shortcuts::DesktopEntry("/games/Orvandel/OrvandelLauncher"),
            "[Desktop Entry]\nType=Application\nName=Orvandel\nComment=Orvandel\n"
            "Exec=\"/games/Orvandel/OrvandelLauncher\"\nPath=/games/Orvandel\n"
            "Icon=orvandel-launcher\nTerminal=false\n");
  struct Case {
    const char* argument;
    const char* exec;  // as it stands in the file
  } cases[] = {
      {"/my games/a", "\"/my games/a\""},
      {"/a\"b", "\"/a\\\\\"b\""},
      {"/a$HOME`x`", "\"/a\\\\$HOME\\\\`x\\\\`\""},
      {"/100%/a", "\"/100%%/a\""},
      {"/a\\b", "\"/a\\\\\\\\b\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shortcuts::EscapeValue(Shortcuts::QuoteExecArgument(c.argument)), c.exec) << c.argument;
  }
  EXPECT_EQ(Shortcuts::EscapeValue("a\nb\\c"), "a\\nb\\\\c");
  // A program path with "%" reaches the program as the shell's $0.
  EXPECT_EQ(Shortcuts::EscapeValue(Shortcuts::ExecLine("/100%/a")),
            "/bin/sh -c \"exec \\\\\"\\\\$0\\\\\"\" \"/100%%/a\"");
}

TEST(InstallerShortcuts, WrittenExecutableWithoutLeftovers) {
  TempDir dir;
  const fs::path file = dir / "Desktop" / "Orvandel.desktop";
  WriteFile(file, "old");
  Shortcuts::Write(file, "/x/OrvandelLauncher");
  EXPECT_EQ(ReadFile(file), Shortcuts::DesktopEntry("/x/OrvandelLauncher"));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Desktop"), fs::directory_iterator()), 1);
}

// Without a display the box is a prompt: the answer read, else the default button.
TEST(InstallerConsoleBox, AnswersFromInput) {
  struct Case {
    unsigned flags;
    const char* input;
    int answer;
  } cases[] = {
      {kConfirm, "y\n", MessageBox::IdYes},       {kConfirm, " YES \n", MessageBox::IdYes},
      {kConfirm, "n\n", MessageBox::IdNo},        {kConfirm, "", MessageBox::IdNo},
      {kConfirm, "\n", MessageBox::IdNo},         {kConfirm, "maybe\ny\n", MessageBox::IdYes},
      {kConfirm, "maybe\n", MessageBox::IdNo},    {0x10024, "", MessageBox::IdYes},
      {kInfo, "", MessageBox::IdOk},              {kWarning, "anything\n", MessageBox::IdOk},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    EXPECT_EQ(MessageBox::ShowOnConsole({kTitle, "Text", c.flags}, in, out), c.answer) << c.input;
    EXPECT_EQ(out.str().rfind(std::string(kTitle) + "\n\nText\n\n", 0), 0u) << out.str();
  }
}

// The self-deletion removes the file and then the folder it leaves empty, with paths the shell never
// reads as script.
TEST(InstallerSelfDelete, RemovesTheFileThenTheEmptyFolder) {
  TempDir dir;
  const fs::path folder = dir / "root $(touch pwned) ;";
  const fs::path file = folder / "Orvandel\"Launcher; touch pwned";
  WriteFile(file, "launcher");
  SelfDelete::Schedule(file, folder);
  EXPECT_TRUE(Eventually([&] { return !fs::exists(folder); }));
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists("/pwned"));
}

// The shortcuts name the launcher's own icon, written as its 256 x 256 PNG into the user's icon theme
// with nothing left beside it.
TEST_F(InstallerTest, ShortcutsNameTheIconWrittenIntoTheTheme) {
  MakeInstall();
  const fs::path icon = m_home.DataHome() / "icons/hicolor/256x256/apps/orvandel-launcher.png";
  EXPECT_EQ(Shortcuts::IconFile(), icon);
  QFile resource(QStringLiteral(":/Assets/app.png"));
  ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
  EXPECT_EQ(ReadFile(icon), resource.readAll().toStdString());
  const QImage image(Q(icon), "PNG");
  EXPECT_EQ(image.size(), QSize(256, 256));
  EXPECT_EQ(std::distance(fs::directory_iterator(icon.parent_path()), fs::directory_iterator()), 1);
  for (const fs::path& entry : {Installer::DesktopShortcut(), Installer::StartMenuFolder() / "Orvandel.desktop"}) {
    EXPECT_NE(ReadFile(entry).find("\nIcon=orvandel-launcher\n"), std::string::npos) << entry;
  }
}

// Over install folders of every awkward name, both entries pass desktop-file-validate and GLib's
// `gio launch` starts, from each of them, the launcher copy of that folder in that folder. The copy
// here is a script that reports the path it was started by and its working folder.
TEST_F(InstallerTest, HostileFoldersGiveEntriesThatValidateAndStart) {
  const char* names[] = {
      "plain", "my games", "say \"hi\"", "it's", "back\\slash", "$HOME", "`id`", "$(id)", "a;b&c|d",
      "<in>*?#", "~user", "(x) [y] {z}", "100%", "%", "%%", "%%f %u %k", "Spiele für Ärger", "ゲーム",
      "🎮 play", "line\nbreak", "tab\there", "cr\rhere", "-dash", "a=b", " lead", "trail ", "\\n literal",
      "x\\sy", "50% \"$x\" `y` \\ a=b\nz",
  };
  const fs::path report = m_dir / "report";
  QProcessEnvironment env;
  env.insert("ORV_ENTRY_REPORT", Q(report));
  for (const char* name : names) {
    SCOPED_TRACE(name);
    SandboxHome home;
    const fs::path root = m_dir / "installs" / name;
    const fs::path copy = root / orv::launcher::core::Platform::LauncherFile;
    WriteFile(copy,
              "#!/bin/sh\n"
              "{ printf '%s\\n' \"$0\"; pwd -P; } > \"$ORV_ENTRY_REPORT.part\" && "
              "mv \"$ORV_ENTRY_REPORT.part\" \"$ORV_ENTRY_REPORT\"\n");
    fs::permissions(copy, static_cast<fs::perms>(0755));
    WriteFile(root / "Game" / "data.bin", "game");
    Installer::Register(root, m_exe, true);
    const std::string expected = copy.string() + "\n" + fs::canonical(root).string() + "\n";

    for (const fs::path& entry : {Installer::DesktopShortcut(), Installer::StartMenuFolder() / "Orvandel.desktop"}) {
      SCOPED_TRACE(entry.string());
      ASSERT_TRUE(fs::exists(entry));
      const Ran validated = RunProgram(QStringLiteral("desktop-file-validate"), {Q(entry)});
      EXPECT_EQ(validated.exitCode, 0) << validated.output;
      EXPECT_EQ(Complaints(validated.output), "");
      fs::remove(report);
      const Ran launched = RunProgram(QStringLiteral("gio"), {QStringLiteral("launch"), Q(entry)}, env);
      EXPECT_EQ(launched.exitCode, 0) << launched.output << ReadFile(entry);
      if (launched.exitCode == 0) {
        ASSERT_TRUE(Eventually([&] { return fs::exists(report); }));
        EXPECT_EQ(ReadFile(report), expected) << ReadFile(entry);
      }
    }
    fs::remove_all(root);
  }
}

// A folder that no desktop entry can name (its name is not UTF-8, or holds a control character that
// has no escape) is refused by the install and by the adoption before anything is made or copied.
TEST_F(InstallerTest, FoldersNoEntryCanNameAreRefusedBeforeAnything) {
  const std::string message =
      "the folder name holds control characters or bytes that are not UTF-8, which desktop shortcuts "
      "cannot name. Choose another folder.";
  const char* names[] = {"Spiele f\xFCr", "bad\xC3(", "overlong \xC0\xAF", "surrogate \xED\xA0\x80",
                         "bell\x07", "delete\x7F", "escape\x1B[0m"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    SandboxHome home;
    const fs::path fresh = m_dir / "fresh" / name;
    try {
      Installer::Install(fresh, m_exe);
      ADD_FAILURE() << "installed";
    } catch (const orv::launcher::core::ArgumentException& e) {
      EXPECT_EQ(e.what(), message);
    }
    EXPECT_FALSE(fs::exists(fresh));

    const fs::path existing = m_dir / "existing" / name;
    WriteFile(existing / "Game" / "KeltoClient.x86_64", "client");
    try {
      Installer::Adopt(existing, m_exe);
      ADD_FAILURE() << "adopted";
    } catch (const orv::launcher::core::ArgumentException& e) {
      EXPECT_EQ(e.what(), message);
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(existing)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Game"});
    EXPECT_EQ(RegistryText(), "");
    EXPECT_FALSE(fs::exists(Installer::DesktopShortcut()));
    EXPECT_FALSE(fs::exists(Shortcuts::IconFile()));
    EXPECT_THROW(Shortcuts::DesktopEntry(existing / "OrvandelLauncher"), orv::launcher::core::ArgumentException);
    fs::remove_all(existing);
  }
}
