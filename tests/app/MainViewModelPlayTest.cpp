// The orb outside an update run: installing, adopting, starting and watching real game clients (the
// test program under the client's name, told by the file "client" to play one), repair, the install folder and the settings panel.
#include <QFile>

#include "app/services/Installer.h"
#include "core/GameProcess.h"
#include "core/WindowsInstallRegistry.h"
#include "core/PathUtil.h"
#include "core/settings/LaunchOptions.h"
#include "tests/app/MainViewModelFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/SafeFsSeam.h"

#include <atomic>
#include <thread>

namespace orv::launcher::tests {
namespace {

using orv::tests::ReadFile;
using orv::tests::WriteFile;

// Plays the orb against real client processes: a game is published and installed through the
// fixture, its client is swapped for the test program, and the tests then steer that program
// through files in the game folder. A file "client" makes it play a client, "stop" ends it, and
// names beginning with "started-" are counted as starts. Tests that need no running client take a
// view model straight from Make. Whatever was started has to end with its test, as the next
// fixture waits until no client is left.
class MainViewModelPlayTest : public MainViewModelFixture {
 protected:
  // This body runs before the fixture's members are destroyed, so the temporary folder is still
  // there for the stop file. A test that installed nothing has no game folder and skips both the
  // file and the wait.
  ~MainViewModelPlayTest() override {
    // Every client still running ends; the next test waits until none is left.
    if (fs::exists(Game())) WriteFile(Game() / "stop", "");
    orv::tests::Eventually([&] { return !fs::exists(Game()) || !core::GameProcess::IsRunning(Game()); });
  }

  // An installed game whose client is the test program, and the launch options to start it with.
  std::unique_ptr<MainViewModel> Installed(int windows, bool closeOnPlay = false) {
    Publish("1.0");
    auto vm = Make();
    EXPECT_TRUE(Complete(vm->RunUpdateAsync()));
    // The copy has to follow the update: what was published under this name is the text "client
    // 1.0", which no system can start, and an update after the copy could put that text back.
    fs::copy_file(ORV_TEST_CHILD, Game() / kExe, fs::copy_options::overwrite_existing);
    WriteFile(Game() / "client", "");
    core::settings::LaunchOptions options;
    options.SetGameWindowCount(windows);
    options.SetCloseLauncherOnPlay(closeOnPlay);
    options.Save(m_layout.Prefs());
    // The options were saved after the first view model was built, so the test gets a new one that
    // starts out with them on disk.
    return Make();
  }
  std::size_t Started() const {
    std::size_t n = 0;
    // A match at position 0 means the name starts with the prefix, and each such name adds 1. The
    // iterator throws when the game folder does not exist, so this is for installed games.
    for (const auto& e : fs::directory_iterator(Game())) n += e.path().filename().string().rfind("started-", 0) == 0;
    return n;
  }
  // Nothing takes the file away again, so a test calls this once it expects no further client to
  // run.
  void StopClients() { WriteFile(Game() / "stop", ""); }
};

TEST_F(MainViewModelPlayTest, TheOrbDoesWhatItsStageSays) {
  Publish("1.0");
  auto vm = Make();
  for (Stage stage : {Stage::Starting, Stage::SelfUpdate, Stage::Checking, Stage::Verifying, Stage::Downloading,
                      Stage::Applying, Stage::Playing}) {
    // In these stages a press must change nothing: the stage stays and the mirror sees no pointer
    // request. The expected count can be a plain zero because neither building the view model nor
    // filling the preview asks the mirrors for anything.
    SCOPED_TRACE(static_cast<int>(stage));
    vm->FillPreview(stage);
    ASSERT_TRUE(PressOrb(*vm));
    EXPECT_EQ(vm->Stage(), stage);
    EXPECT_EQ(PointerRequests(), 0u);
  }
  for (Stage stage : {Stage::Error, Stage::Maintenance}) {
    SCOPED_TRACE(static_cast<int>(stage));
    vm->FillPreview(stage);
    // The count is taken anew in each pass, since the mirror keeps the requests of the pass
    // before. One press is one update run, which costs one pointer request and ends in Ready.
    const std::size_t before = PointerRequests();
    ASSERT_TRUE(PressOrb(*vm));
    EXPECT_EQ(PointerRequests(), before + 1);
    EXPECT_EQ(vm->Stage(), Stage::Ready);
  }
}

TEST_F(MainViewModelPlayTest, ThreeClientsStartOneAfterAnotherAndReadyReturnsWhenAllHaveExited) {
  auto vm = Installed(3);
  // The preview puts the orb in a stage where it can play without another update run, which would
  // look at the swapped client. The trail is attached after it, so the preview's own status is not
  // among the recorded ones.
  vm->FillPreview(Stage::Ready);
  Trail<QString> statuses(*vm, &MainViewModel::StatusChanged, &MainViewModel::Status);
  vm->OrbCommand()->execute();
  ASSERT_TRUE(ProcessEventsUntil([&] { return vm->Status() == "3 game windows opened"; }));
  EXPECT_EQ(vm->Stage(), Stage::Playing);
  EXPECT_EQ(statuses.Values(),
            (std::vector<QString>{"Opening game window 1 of 3", "Opening game window 2 of 3", "Opening game window 3 of 3",
                                  "3 game windows opened"}));
  // The status tells what the launcher has done, while the marks come from the clients themselves
  // and may lag behind it, hence a second wait.
  ASSERT_TRUE(ProcessEventsUntil([&] { return Started() == 3; }));
  // With a watch interval of 10 ms this leaves room for about ten looks at the running clients,
  // and none of them may end the stage early.
  ProcessEventsFor(100ms);
  EXPECT_EQ(vm->Stage(), Stage::Playing);
  StopClients();
  ASSERT_TRUE(ProcessEventsUntil([&] { return vm->Stage() == Stage::Ready; }));
  EXPECT_EQ(vm->Status(), "Ready");
  EXPECT_EQ(vm->Detail(), "");
}

TEST_F(MainViewModelPlayTest, StartFailuresTellHowManyWindowsOpened) {
  // The third of three fails: the two running keep the stage until they exit.
  auto vm = Installed(3);
  vm->FillPreview(Stage::Ready);
  vm->OrbCommand()->execute();
  // The status of a start is set just before it, and the pause before the next start needs the
  // event loop: the client can go between the second and the third start.
  ASSERT_TRUE(ProcessEventsUntil([&] { return vm->Status() == "Opening game window 2 of 3"; }));
  // Linux lets a running program's file be removed, so the first two clients carry on. Just the
  // third start finds nothing under the name, which gives "2 of 3".
  fs::remove(Game() / kExe);
  ASSERT_TRUE(ProcessEventsUntil([&] { return vm->Status() == "2 of 3 game windows opened"; }));
  EXPECT_EQ(vm->Detail(), "The others could not be started.");
  EXPECT_EQ(vm->Stage(), Stage::Playing);
  EXPECT_NE(Log().find("ERROR start game window 3: "), std::string::npos) << Log();
  // Both clients leave their mark before the stop file appears. The exact count also shows that
  // the failed third start left none.
  ASSERT_TRUE(ProcessEventsUntil([&] { return Started() == 2; }));
  StopClients();
  ASSERT_TRUE(ProcessEventsUntil([&] { return vm->Stage() == Stage::Ready; }));

  // The first fails: nothing runs, the orb offers another try.
  m_log.Clear();
  // The client's file is still gone, so this time the very first start fails. With no client to
  // watch, the stage goes to Error instead of Playing.
  ASSERT_TRUE(PressOrb(*vm));
  EXPECT_EQ(vm->Stage(), Stage::Error);
  EXPECT_EQ(vm->Status(), "The game could not be started.");
  EXPECT_EQ(vm->Detail(), "Use Repair in settings to restore the game files.");
  EXPECT_NE(Log().find("ERROR start game: "), std::string::npos) << Log();
  EXPECT_EQ(vm->OrbTip(), "Try again");
}

TEST_F(MainViewModelPlayTest, CloseOnPlayEndsTheLauncherAndLeavesTheGameRunning) {
  auto vm = Installed(1, true);
  // Offline counts as playable: the press starts the game just as it does from Ready.
  vm->FillPreview(Stage::Offline);
  // Exit code 0 means that the launcher ended the loop itself; the time limit would have given -1.
  EXPECT_EQ(ExecUntilShutdown([&] { vm->OrbCommand()->execute(); }), 0);
  EXPECT_EQ(vm->Status(), "Good luck, warrior");
  // The main loop is over by now, so this waits for the client's mark without relying on it.
  ASSERT_TRUE(orv::tests::Eventually([&] { return Started() == 1; }));
  EXPECT_TRUE(core::GameProcess::IsRunning(Game()));
}

TEST_F(MainViewModelPlayTest, RepairHashesEveryFileAndClosesThePanel) {
  Publish("1.0");
  auto vm = Make();
  ASSERT_TRUE(Complete(vm->RunUpdateAsync()));
  // Same size and time, other bytes: only a full verification sees it.
  const fs::path file = Game() / "data/a.bin";
  const auto time = fs::last_write_time(file);
  std::string bytes = ReadFile(file);
  // Byte 10 lies within the 300,000 letters "a", so one "a" becomes "X" and the file keeps its
  // 300,003 bytes.
  bytes[10] = 'X';
  WriteFile(file, bytes);
  fs::last_write_time(file, time);
  // An ordinary run passes over the file, because size and time still match, and the changed bytes
  // stay. That makes the repair below the step that restores them.
  ASSERT_TRUE(Complete(vm->RunUpdateAsync()));
  EXPECT_EQ(ReadFile(file), bytes);

  vm->SetSettingsOpen(true);
  ASSERT_TRUE(Complete(vm->RepairAsync()));
  EXPECT_FALSE(vm->SettingsOpen());
  EXPECT_EQ(vm->Stage(), Stage::Ready);
  EXPECT_NE(ReadFile(file), bytes);

  // Nothing while playing.
  vm->FillPreview(Stage::Playing);
  vm->SetSettingsOpen(true);
  const std::size_t before = PointerRequests();
  // The panel staying open and the unchanged request count show that the call returned before its
  // first step.
  ASSERT_TRUE(Complete(vm->RepairAsync()));
  EXPECT_TRUE(vm->SettingsOpen());
  EXPECT_EQ(PointerRequests(), before);
}

// The name is appended unless the last part of the path already is that name in any letter case.
// Then the text is kept as picked, even with its closing slash. Otherwise closing slashes go
// first, so "//" shrinks to nothing and becomes "/Orvandel". The whole part has to match:
// "Orvandel2" gets a folder below it.
TEST_F(MainViewModelPlayTest, InstallFolderEndsInOrvandel) {
  struct Case {
    const char* picked;
    const char* folder;
  } cases[] = {
      {"/home/p/Games", "/home/p/Games/Orvandel"},
      {"/home/p/Games/", "/home/p/Games/Orvandel"},
      {"/home/p/Games//", "/home/p/Games/Orvandel"},
      {"//", "/Orvandel"},
      {"/", "/Orvandel"},
      {"/home/p/Orvandel", "/home/p/Orvandel"},
      {"/home/p/orVANdel/", "/home/p/orVANdel/"},
      {"/home/p/Orvandel2", "/home/p/Orvandel2/Orvandel"},
  };
  auto vm = Make(true);
  EXPECT_EQ(vm->InstallFolder().toStdString(), core::InstallLayout::DefaultRoot().string());
  for (const auto& c : cases) {
    vm->SetInstallFolder(c.picked);
    EXPECT_EQ(vm->InstallFolder().toStdString(), c.folder) << c.picked;
  }
}

TEST_F(MainViewModelPlayTest, AFailedInstallNamesItsFolderShortenedAndKeepsTheReason) {
  auto vm = Make(true);
  ASSERT_TRUE(Complete(vm->StartAsync()));
  const fs::path blocked = m_dir / "a-folder-with-a-rather-long-name" / "and-another-one-below-it";
  WriteFile(blocked / "a-file", "");
  // The last part is a file, so the install root becomes "a-file/Orvandel", which cannot be
  // created below something that is not a folder.
  vm->SetInstallFolder(QString::fromStdString((blocked / "a-file").string()));
  ASSERT_TRUE(PressOrb(*vm));
  const std::string status = vm->Status().toStdString();
  EXPECT_TRUE(vm->Status().startsWith("Cannot install there: ")) << status;
  // The reason stays whole; the path keeps its start and its end, and the middle is left out.
  EXPECT_NE(status.find("Not a directory"), std::string::npos) << status;
  EXPECT_NE(status.find("\u2026/a-file/Orvandel"), std::string::npos) << status;
  EXPECT_EQ(status.find("a-folder-with-a-rather-long-name"), std::string::npos) << status;
}

TEST_F(MainViewModelPlayTest, InstallAndLocateHandOverOrSayWhy) {
  // The running launcher is the test launcher: the installed copy starts and exits at once.
  fs::copy_file(ORV_TEST_LAUNCHER, m_exe, fs::copy_options::overwrite_existing);
  core::WindowsInstallRegistry registry;

  auto vm = Make(true);
  ASSERT_TRUE(Complete(vm->StartAsync()));
  EXPECT_EQ(vm->Status(), "Choose where to install Orvandel");
  WriteFile(m_dir / "a-file", "");
  vm->SetInstallFolder(QString::fromStdString((m_dir / "a-file").string()));
  ASSERT_TRUE(PressOrb(*vm));
  // A failed install stays on the install page, so the same view model can take another folder and
  // try again, as the next step does.
  EXPECT_EQ(vm->Stage(), Stage::Install);
  EXPECT_TRUE(vm->Status().startsWith("Cannot install there: ")) << vm->Status().toStdString();
  EXPECT_NE(Log().find("ERROR install: "), std::string::npos);

  vm->SetInstallFolder(QString::fromStdString((m_dir / "Games").string()));
  EXPECT_EQ(ExecUntilShutdown([&] { vm->OrbCommand()->execute(); }), 0);
  const fs::path root = m_dir / "Games" / "Orvandel";
  EXPECT_TRUE(fs::is_directory(root / ".orv"));
  EXPECT_TRUE(fs::exists(root / "OrvandelLauncher"));
  EXPECT_EQ(registry.InstallDir(), root.string());

  // Locate existing: a folder without a game, then the game folder of an install.
  auto missing = Make(true, m_dir / "moved");
  ASSERT_TRUE(Complete(missing->StartAsync()));
  EXPECT_EQ(missing->Status(), "Game folder not found");
  EXPECT_TRUE(missing->MissingText().startsWith("Your game was installed in "));
  // The answer is read straight after the call with no events processed, so a folder without a
  // game is turned down at once.
  missing->LocateExisting(QString::fromStdString(m_dir.Path().string()));
  EXPECT_EQ(missing->Status(), "No Orvandel game in that folder");
  EXPECT_EQ(missing->Detail(), "Pick the folder that contains the Game folder.");
  const fs::path other = m_dir / "Elsewhere";
  // The comma operator makes the folder first, drops that result and hands the file path to the
  // copy, which needs the folder to exist.
  fs::copy_file(ORV_TEST_CHILD, (fs::create_directories(other / "Game"), other / "Game" / kExe));
  // The Game folder itself is picked here, yet the install root that gets adopted and registered
  // is its parent.
  EXPECT_EQ(ExecUntilShutdown([&] { missing->LocateExisting(QString::fromStdString((other / "Game").string())); }), 0);
  EXPECT_TRUE(fs::is_directory(other / ".orv"));
  EXPECT_EQ(registry.InstallDir(), other.string());
  EXPECT_NE(Log().find("adopted existing install "), std::string::npos);
}

TEST_F(MainViewModelPlayTest, WhileTheInstallRunsTheFolderButtonsDoNothing) {
  fs::copy_file(ORV_TEST_LAUNCHER, m_exe, fs::copy_options::overwrite_existing);
  core::WindowsInstallRegistry registry;
  const fs::path root = m_dir / "Games" / "Orvandel";
  const fs::path other = m_dir / "Elsewhere";
  fs::copy_file(ORV_TEST_CHILD, (fs::create_directories(other / "Game"), other / "Game" / kExe));
  // The install holds at its first file step until the test lets it go on.
  std::atomic<bool> entered{false}, release{false};
  // Declared after the two flags its hook refers to, so it is destroyed before them.
  orv::tests::SafeFsSeam seam;
  seam.Fail([&](std::string_view, const fs::path& path) {
    // File steps outside the install root pass freely. The hook blocks the thread it runs on, so
    // the wait below can succeed just because the install works away from the event loop.
    if (!core::PathUtil::LiesUnder(path, root)) return;
    entered = true;
    while (!release) std::this_thread::sleep_for(1ms);
  });

  auto vm = Make(true);
  vm->SetInstallFolder(QString::fromStdString(root.parent_path().string()));
  vm->OrbCommand()->execute();
  ASSERT_TRUE(ProcessEventsUntil([&] { return entered.load(); }));
  EXPECT_TRUE(vm->Installing());
  vm->SetInstallFolder(QString::fromStdString((m_dir / "Other").string()));
  EXPECT_EQ(vm->InstallFolder().toStdString(), root.string());
  // One call for each outcome: the first folder holds a game and would be adopted, the second
  // holds none and would set a status. The status staying empty and the missing ".orv" folder show
  // that both were ignored.
  vm->LocateExisting(QString::fromStdString((other / "Game").string()));
  vm->LocateExisting(QString::fromStdString(m_dir.Path().string()));
  EXPECT_EQ(vm->Status().toStdString(), "");
  EXPECT_FALSE(fs::exists(other / ".orv"));
  EXPECT_NE(registry.InstallDir(), other.string());

  release = true;
  // There is nothing to start, as the install is already under way. The loop just runs until the
  // hand-over ends it.
  EXPECT_EQ(ExecUntilShutdown([] {}), 0);
  EXPECT_EQ(registry.InstallDir(), root.string());
  EXPECT_TRUE(fs::exists(root / "OrvandelLauncher"));
  EXPECT_FALSE(fs::exists(other / ".orv"));
  EXPECT_EQ(Log().find("adopted existing install "), std::string::npos);
}

TEST_F(MainViewModelPlayTest, EveryOpeningOfThePanelReadsTheSettingsAgain) {
  core::settings::LaunchOptions options;
  options.SetGameWindowCount(2);
  options.Save(m_layout.Prefs());
  auto vm = Make();
  ASSERT_NE(vm->Settings(), nullptr);
  EXPECT_EQ(vm->property("Settings").value<QObject*>(), vm->Settings());
  // The second pass is the one that matters: a panel that kept its unsaved change would show 4
  // instead of the stored value.
  for (int opening = 0; opening < 2; ++opening) {
    vm->ToggleSettingsCommand()->execute();
    EXPECT_TRUE(vm->SettingsOpen());
    // The saved count of 2 reads as 1 here: the panel's value is one below the number of windows.
    EXPECT_EQ(vm->Settings()->GameWindows(), 1);
    vm->Settings()->SetGameWindows(4);  // changed on the panel, never saved
    vm->ToggleSettingsCommand()->execute();
    EXPECT_FALSE(vm->SettingsOpen());
  }
}

}  // namespace
}  // namespace orv::launcher::tests
