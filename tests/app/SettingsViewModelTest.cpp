#include <QCoroTimer>
#include <QDesktopServices>
#include <QUrl>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/viewmodels/SettingsViewModel.h"
#include "core/GamePlatform.h"
#include "core/GameProcess.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/settings/RawJson.h"
#include "platform/ChildProcess.h"
#include "tests/app/support/QtWait.h"
#include "tests/support/Eventually.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher;
using core::InstallLayout;
using core::LauncherConfig;
using core::settings::LaunchOptions;
using core::settings::PlayerPrefs;
using core::settings::RawJson;
using core::settings::WindowMode;
using orv::tests::Eventually;
using orv::tests::LogCapture;
using orv::tests::ReadFile;
using orv::tests::SandboxHome;
using orv::tests::TempDir;
using orv::tests::WriteFile;
using viewmodels::SettingsViewModel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Takes what the launcher tab hands to the browser and the file manager, in their place.
class Desktop final : public QObject {
  Q_OBJECT

 public:
  Desktop() {
    QDesktopServices::setUrlHandler("https", this, "Open");
    QDesktopServices::setUrlHandler("file", this, "Open");
  }
  ~Desktop() override {
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
  }
  QStringList opened;

 public slots:
  void Open(const QUrl& url) { opened.append(url.toString()); }
};

const QString kStartOnce = "Start the game once to unlock its graphics, audio and game settings here.";
const QString kUnreadable = "The game's settings could not be read.";
const QString kCloseGame = "Close the game first: it saves its own settings on exit and would undo these.";
const QString kSaveFailed = "The settings could not be saved: ";

// A blob as the game writes it: every member the launcher edits (values that single precision holds
// as they are written, and some that it does not), members the launcher does not know, and number
// texts that a rewrite would change.
const std::string kFullBlob =
    R"({"Version":7,"MaxFrameRate":5,"AntiAliasing":2,"LightingMode":1,"GrassLevel":4,"DamageViewMode":3,)"
    R"("ViewDistance":0.6,"InterfaceScale":1.1,"FXAA":true,"Bloom":false,"AmbientOcclusion":true,)"
    R"("Sunshine":false,"ColorLut":true,"MusicVolume":0.8,"SFXVolume":0.35,"AmbientVolume":1,"EventsVolume":0,)"
    R"("ShowFramerate":false,"LiteMode":false,"LiteModeSetted":true,"EntitiesNameDisplay":true,"ShowWings":false,)"
    R"("ShowPets":true,"KeyBindings":{"Jump":"Space","Mount":[1,2.50,-0.0]},"ChatOpacity":7.5E-1,"Note":"a\"b"})";

// The main view model's side: the panel's open state and a repair run that lasts until released.
class Host final : public viewmodels::ISettingsHost {
 public:
  bool SettingsOpen() const override { return open; }
  void SetSettingsOpen(bool value) override { open = value; }
  QCoro::Task<> RepairAsync() override {
    ++repairs;
    open = false;
    while (!release) co_await QCoro::sleepFor(1ms);
  }

  bool open = true;
  int repairs = 0;
  bool release = false;
};

// One settings panel over real stores: the registry stand-in in a temporary home, the install and
// its options file in a temporary folder, the log captured there.
struct Panel {
  Panel() {
    m_config.Site = "https://orvandel.test";
    // A client that an earlier test stopped counts as running until it has been reaped.
    if (!Eventually([&] { return !core::GameProcess::IsRunning(GameFolder()); }))
      ADD_FAILURE() << "a game client still runs";
  }
  ~Panel() {
    for (auto& client : m_clients) client.KillTree();
    for (auto& client : m_clients) client.WaitForExit(30s);
  }
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  SettingsViewModel& Vm() {
    if (!m_vm) m_vm = std::make_unique<SettingsViewModel>(m_config, m_layout, m_options, m_host);
    return *m_vm;
  }
  fs::path GameFolder() const { return m_layout.Root() / "Game"; }
  void StartGame() {
    fs::create_directories(GameFolder());
    const std::string exe = core::Platform::GameExe(core::GamePlatform::Linux);
    fs::copy_file(ORV_TEST_CHILD, GameFolder() / exe, fs::copy_options::overwrite_existing);
    m_clients.push_back(core::GameProcess::Start(GameFolder(), exe, {"sleep", "60"}));
    EXPECT_TRUE(Eventually([&] { return core::GameProcess::IsRunning(GameFolder()); }));
  }

  void SetBlob(const std::string& text) const { m_prefs.SetString("Settings", text); }
  std::optional<std::string> Blob() const { return m_prefs.GetString("Settings"); }
  std::optional<std::int32_t> StoredQuality() const { return m_prefs.GetInt("UnityGraphicsQuality"); }
  RawJson SavedBlob() const { return RawJson::Parse(Blob().value()); }
  std::optional<std::string> PrefsFile() const {
    if (!fs::exists(m_prefs.File())) return std::nullopt;
    return ReadFile(m_prefs.File());
  }
  std::optional<std::string> OptionsFile() const {
    if (!fs::exists(m_layout.Prefs())) return std::nullopt;
    return ReadFile(m_layout.Prefs());
  }

  SandboxHome m_home;
  TempDir m_dir;
  LogCapture m_log{m_dir / "logs"};
  LauncherConfig m_config;
  InstallLayout m_layout{"Game", m_dir / "install"};
  PlayerPrefs m_prefs{m_config.PrefsKey};
  LaunchOptions m_options;
  Host m_host;
  std::vector<orv::platform::ChildProcess> m_clients;
  std::unique_ptr<SettingsViewModel> m_vm;
};

}  // namespace

// Opening the panel and saving without a change writes the game's blob back exactly as the game
// wrote it, and the panel shows what the blob holds.
TEST(SettingsViewModel, SaveWithNothingChangedKeepsTheBlob) {
  Panel p;
  p.SetBlob(kFullBlob);
  p.m_prefs.SetInt("UnityGraphicsQuality", 2);
  SettingsViewModel& vm = p.Vm();
  vm.Reload();

  EXPECT_TRUE(vm.GameSettingsAvailable());
  EXPECT_EQ(vm.Message(), "");
  EXPECT_EQ(vm.Quality(), 2);
  EXPECT_EQ(vm.FrameRate(), 5);
  EXPECT_EQ(vm.AntiAliasing(), 2);
  EXPECT_EQ(vm.Lighting(), 1);
  EXPECT_EQ(vm.Grass(), 4);
  EXPECT_EQ(vm.DamageView(), 3);
  EXPECT_FLOAT_EQ(static_cast<float>(vm.ViewDistance()), 0.6f);
  EXPECT_FLOAT_EQ(static_cast<float>(vm.InterfaceScale()), 1.1f);
  EXPECT_FLOAT_EQ(static_cast<float>(vm.Effects()), 0.35f);
  EXPECT_TRUE(vm.Fxaa() && vm.AmbientOcclusion() && vm.ColorLut() && vm.ShowNames() && vm.ShowPets());
  EXPECT_FALSE(vm.Bloom() || vm.Sunshine() || vm.ShowFps() || vm.LiteMode() || vm.ShowWings());
  EXPECT_EQ(p.StoredQuality(), 2) << "filling the quality applies no preset";

  vm.Save();
  EXPECT_EQ(vm.Message(), "Saved.");
  EXPECT_FALSE(p.m_host.open);
  EXPECT_EQ(p.Blob(), kFullBlob);
  EXPECT_TRUE(p.OptionsFile().has_value());
}

// A preset writes the quality preference at once; the blob changes in memory only, so closing keeps
// it, and a save writes exactly the preset's members with everything else left in place.
TEST(SettingsViewModel, PresetThenSaveWritesThePresetsMembers) {
  Panel p;
  p.SetBlob(kFullBlob);
  SettingsViewModel& vm = p.Vm();
  vm.Reload();
  EXPECT_EQ(vm.Quality(), 3) << "no stored quality shows \"High\"";
  EXPECT_EQ(p.StoredQuality(), std::nullopt);

  vm.SetQuality(5);
  EXPECT_EQ(p.StoredQuality(), 5);
  EXPECT_EQ(vm.Lighting(), 3);
  EXPECT_EQ(vm.Grass(), 5);
  EXPECT_NEAR(vm.ViewDistance(), 0.7167, 1e-4);
  EXPECT_TRUE(vm.Bloom() && vm.AmbientOcclusion() && vm.Sunshine() && vm.ColorLut());
  EXPECT_FALSE(vm.Fxaa());

  vm.Close();
  EXPECT_FALSE(p.m_host.open);
  EXPECT_EQ(p.Blob(), kFullBlob);
  EXPECT_EQ(p.OptionsFile(), std::nullopt);

  p.m_host.open = true;
  vm.Save();
  EXPECT_EQ(vm.Message(), "Saved.");
  EXPECT_EQ(p.Blob(),
            R"({"Version":7,"MaxFrameRate":5,"AntiAliasing":2,"LightingMode":3,"GrassLevel":5,"DamageViewMode":3,)"
            R"("ViewDistance":0.7166666984558105,"InterfaceScale":1.1,"FXAA":false,"Bloom":true,)"
            R"("AmbientOcclusion":true,"Sunshine":true,"ColorLut":true,"MusicVolume":0.8,"SFXVolume":0.35,)"
            R"("AmbientVolume":1,"EventsVolume":0,"ShowFramerate":false,"LiteMode":false,"LiteModeSetted":true,)"
            R"("EntitiesNameDisplay":true,"ShowWings":false,"ShowPets":true,)"
            R"("KeyBindings":{"Jump":"Space","Mount":[1,2.50,-0.0]},"ChatOpacity":7.5E-1,"Note":"a\"b",)"
            R"("ColorSharpen":true,"SkillBloom":false,"CameraResolutionRate":100})");
}

// Without the game's settings a preset changes only the chosen quality: nothing is written.
TEST(SettingsViewModel, PresetWithoutGameSettingsChangesOnlyTheQuality) {
  Panel p;
  SettingsViewModel& vm = p.Vm();
  vm.Reload();
  const int lighting = vm.Lighting();
  vm.SetQuality(5);
  EXPECT_EQ(vm.Quality(), 5);
  EXPECT_EQ(vm.Lighting(), lighting);
  EXPECT_EQ(p.StoredQuality(), std::nullopt);
  EXPECT_EQ(p.Blob(), std::nullopt);
}

// Out-of-range and wrong-type values show inside their ranges or as defaults, and save that way.
TEST(SettingsViewModel, ValuesOutsideTheirRangesAreBroughtIn) {
  Panel p;
  p.SetBlob(R"({"Version":7,"MaxFrameRate":12,"GrassLevel":-3,"ViewDistance":"far","MusicVolume":1.4,)"
          R"("SFXVolume":-0.2,"InterfaceScale":3,"ShowPets":"yes","FXAA":null})");
  SettingsViewModel& vm = p.Vm();
  vm.Reload();
  EXPECT_EQ(vm.FrameRate(), 8);
  EXPECT_EQ(vm.Grass(), 0);
  EXPECT_FLOAT_EQ(static_cast<float>(vm.ViewDistance()), 0.6f);
  EXPECT_EQ(vm.Music(), 1.0);
  EXPECT_EQ(vm.Effects(), 0.0);
  EXPECT_EQ(vm.InterfaceScale(), 1.5);
  EXPECT_TRUE(vm.ShowPets());
  EXPECT_FALSE(vm.Fxaa());

  vm.SetAmbient(0.25);
  vm.Save();
  const RawJson saved = p.SavedBlob();
  EXPECT_EQ(saved.Find("MaxFrameRate")->NumberText(), "8");
  EXPECT_EQ(saved.Find("GrassLevel")->NumberText(), "0");
  EXPECT_EQ(saved.Find("ViewDistance")->NumberText(), "0.6000000238418579");
  EXPECT_EQ(saved.Find("MusicVolume")->NumberText(), "1");
  EXPECT_EQ(saved.Find("SFXVolume")->NumberText(), "0");
  EXPECT_EQ(saved.Find("AmbientVolume")->NumberText(), "0.25");
  EXPECT_EQ(saved.Find("InterfaceScale")->NumberText(), "1.5");
  EXPECT_TRUE(saved.Find("ShowPets")->AsBool());
  EXPECT_TRUE(saved.Find("LiteModeSetted")->AsBool());
}

// What each kind of blob, a damaged prefs file, a running game and an unwritable options file make of
// opening and saving. The game's prefs file is never written in these cases; the launcher options are,
// unless they fail.
TEST(SettingsViewModel, RefusalsAndFailures) {
  struct Case {
    const char* name;
    std::optional<std::string> blob;
    bool gameRunning;
    bool optionsUnwritable;
    QString reloadMessage;
    QString saveMessage;  // the start of it
    bool closes;
    const char* logLine;
    std::optional<std::string> prefsFile = std::nullopt;  // the game's prefs file as it stands instead
    std::uintmax_t grownTo = 0;                           // the file grown to this size with zero bytes
  };
  const std::string deep = R"({"Version":7,"x":)" + std::string(70, '[') + std::string(70, ']') + "}";
  const Case cases[] = {
      {"never ran", std::nullopt, false, false, kStartOnce, "Saved.", true, nullptr},
      {"other version", R"({"Version":6,"LightingMode":1})", false, false, kStartOnce, "Saved.", true, nullptr},
      {"no version", R"({"LightingMode":1})", false, false, kStartOnce, "Saved.", true, nullptr},
      {"damaged", R"({"Version":7,"LightingMode":)", false, false, kStartOnce, "Saved.", true, nullptr},
      {"not an object", "[7]", false, false, kStartOnce, "Saved.", true, nullptr},
      {"nested too deep", deep, false, false, kStartOnce, "Saved.", true, nullptr},
      {"version of the wrong type", R"({"Version":"7"})", false, false, kUnreadable, "Saved.", true,
       "ERROR settings load"},
      {"version 7.0", R"({"Version":7.0})", false, false, kUnreadable, "Saved.", true, "ERROR settings load"},
      {"game running", kFullBlob, true, false, "", kCloseGame, false, nullptr},
      {"options unwritable", kFullBlob, false, true, "", kSaveFailed, false, "ERROR settings save"},
      {"prefs file not XML", std::nullopt, false, false, kUnreadable, "Saved.", true, "ERROR settings load",
       "{\"Settings\": 7}"},
      {"prefs file not well-formed", std::nullopt, false, false, kUnreadable, "Saved.", true, "ERROR settings load",
       "<unity_prefs>\n</unity_prefs>\ntrailing text\n"},
      {"prefs file above the bound", std::nullopt, false, false, kUnreadable, "Saved.", true, "ERROR settings load",
       "<unity_prefs>\n</unity_prefs>\n", (16u << 20) + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel p;
    if (c.blob) p.SetBlob(*c.blob);
    if (c.prefsFile) WriteFile(p.m_prefs.File(), *c.prefsFile);
    if (c.grownTo) fs::resize_file(p.m_prefs.File(), c.grownTo);
    if (c.optionsUnwritable) WriteFile(p.m_layout.Meta(), "a file where the meta folder belongs");
    if (c.gameRunning) p.StartGame();
    const std::optional<std::string> before = p.PrefsFile();

    SettingsViewModel& vm = p.Vm();
    vm.Reload();
    EXPECT_EQ(vm.Message(), c.reloadMessage);
    EXPECT_EQ(vm.GameSettingsAvailable(), c.reloadMessage.isEmpty());
    vm.SetLighting(0);
    vm.SetGameWindows(2);
    vm.SetOverrideDisplay(true);
    vm.Save();

    EXPECT_TRUE(vm.Message().startsWith(c.saveMessage)) << vm.Message().toStdString();
    EXPECT_EQ(p.m_host.open, !c.closes);
    EXPECT_TRUE(p.PrefsFile() == before) << "the game's prefs file changed";
    if (c.optionsUnwritable) {
      EXPECT_GT(vm.Message().size(), c.saveMessage.size()) << "the error's own message follows";
    } else {
      const LaunchOptions saved = LaunchOptions::Load(p.m_layout.Prefs());
      EXPECT_TRUE(saved.OverrideDisplay());
      EXPECT_EQ(saved.GameWindowCount(), 3);
    }
    if (c.logLine) EXPECT_NE(p.m_log.Text().find(c.logLine), std::string::npos) << p.m_log.Text();
    else EXPECT_EQ(p.m_log.Text().find("ERROR"), std::string::npos) << p.m_log.Text();
  }
}

// The tab command takes the tab's number as text; anything that is not one of the five tabs' numbers
// leaves the tab as it was, and only a real change notifies.
TEST(SettingsViewModel, SelectTab) {
  struct Case {
    QVariant text;
    int tab;
    int notifications;
  } cases[] = {
      {QString("2"), 2, 1}, {QString("abc"), 0, 0}, {QString("-1"), 0, 0}, {QString("9"), 0, 0},
      {QString(" 3 "), 3, 1}, {QString("+4"), 4, 1}, {QString(""), 0, 0}, {QString("0"), 0, 0},
      {QString("2.0"), 0, 0}, {QString("99999999999"), 0, 0}, {QVariant(1), 1, 1}, {QVariant(), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toString().toStdString());
    Panel p;
    SettingsViewModel& vm = p.Vm();
    int notifications = 0;
    QObject::connect(&vm, &SettingsViewModel::TabChanged, [&] { ++notifications; });
    vm.SelectTabCommand()->execute(c.text);
    EXPECT_EQ(vm.Tab(), c.tab);
    EXPECT_EQ(notifications, c.notifications);
    vm.Reload();
    EXPECT_EQ(vm.Tab(), c.tab) << "reloading keeps the tab";
  }
}

// The launcher's options show as positions in their lists and save back from them; a size that is not
// in the list shows (and saves) as its first entry, and a damaged options file shows the defaults.
TEST(SettingsViewModel, LauncherOptionsShowAndSave) {
  struct Case {
    const char* file;
    int resolution, windowMode, gameWindows;
    bool closeOnPlay;
    int savedWidth, savedHeight;
  } cases[] = {
      {R"({"Width":1700,"Height":900})", 0, 0, 0, true, 1280, 720},
      {R"({"Width":2560,"Height":1440,"Mode":"Exclusive","GameWindowCount":5,"CloseLauncherOnPlay":false})", 4, 1,
       4, false, 2560, 1440},
      {R"({"Width":3840,"Height":2160,"Mode":7})", 6, 7, 0, true, 3840, 2160},
      {R"({"Width":"wide"})", 3, 0, 0, true, 1920, 1080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Panel p;
    WriteFile(p.m_layout.Prefs(), c.file);
    p.m_options = LaunchOptions::Load(p.m_layout.Prefs());
    SettingsViewModel& vm = p.Vm();
    vm.Reload();
    EXPECT_EQ(vm.Resolution(), c.resolution);
    EXPECT_EQ(vm.WindowMode(), c.windowMode);
    EXPECT_EQ(vm.GameWindows(), c.gameWindows);
    EXPECT_EQ(vm.CloseOnPlay(), c.closeOnPlay);

    vm.SetGameWindows(2);
    vm.Save();
    EXPECT_EQ(vm.Message(), "Saved.");
    const LaunchOptions saved = LaunchOptions::Load(p.m_layout.Prefs());
    EXPECT_EQ(saved.Width(), c.savedWidth);
    EXPECT_EQ(saved.Height(), c.savedHeight);
    EXPECT_EQ(static_cast<int>(saved.Mode()), c.windowMode);
    EXPECT_EQ(saved.GameWindowCount(), 3);
    EXPECT_EQ(p.m_options.GameWindowCount(), 3) << "the shared options object holds what was saved";
    const bool damaged = std::string(c.file).find("wide") != std::string::npos;
    EXPECT_EQ(p.m_log.Text().find("WARN  unreadable launcher-prefs.json: ") != std::string::npos, damaged) << p.m_log.Text();
  }
}

// The lists whose texts the panel shows as they stand.
TEST(SettingsViewModel, FixedLists) {
  Panel p;
  SettingsViewModel& vm = p.Vm();
  EXPECT_EQ(vm.Resolutions(), QStringList({"1280 x 720", "1366 x 768", "1600 x 900", "1920 x 1080", "2560 x 1440",
                                           "3440 x 1440", "3840 x 2160"}));
  EXPECT_EQ(vm.WindowModeOptions(), QStringList({"Borderless", "Fullscreen", "Windowed"}));
  EXPECT_EQ(vm.GameWindowOptions(), QStringList({"1", "2", "3", "4", "5"}));
  EXPECT_EQ(vm.QualityOptions(), QStringList({"Very Low", "Low", "Medium", "High", "Very High", "Ultra"}));
  EXPECT_EQ(vm.InstallPath(), QString::fromStdString(p.m_layout.Root().string()));
}

// The repair command waits for the main view model's repair run and cannot start a second one meanwhile.
TEST(SettingsViewModel, RepairRunsOnceAtATime) {
  Panel p;
  viewmodels::Command* repair = p.Vm().RepairCommand();
  EXPECT_EQ(repair, p.Vm().RepairCommand());
  repair->execute();
  EXPECT_EQ(p.m_host.repairs, 1);
  EXPECT_FALSE(p.m_host.open);
  EXPECT_FALSE(repair->canExecute());
  repair->execute();
  EXPECT_EQ(p.m_host.repairs, 1);
  p.m_host.release = true;
  ASSERT_TRUE(orv::launcher::tests::ProcessEventsUntil([&] { return repair->canExecute(); }));
  repair->execute();
  EXPECT_EQ(p.m_host.repairs, 2);
  ASSERT_TRUE(orv::launcher::tests::ProcessEventsUntil([&] { return repair->canExecute(); }));
}

// The launcher tab's folder and link buttons open the log folder, the install root and the website's
// account-linking page; a folder that is not there opens nothing.
TEST(SettingsViewModel, FolderAndLinkCommands) {
  Panel p;
  Desktop desktop;
  SettingsViewModel& vm = p.Vm();
  vm.OpenLogsCommand()->execute();
  vm.OpenInstallFolderCommand()->execute();
  EXPECT_TRUE(desktop.opened.isEmpty());

  fs::create_directories(p.m_layout.Logs());
  vm.OpenLogsCommand()->execute();
  vm.OpenInstallFolderCommand()->execute();
  vm.LinkDiscordCommand()->execute();
  EXPECT_EQ(desktop.opened, QStringList({QUrl::fromLocalFile(QString::fromStdString(p.m_layout.Logs().string())).toString(),
                                         QUrl::fromLocalFile(QString::fromStdString(p.m_layout.Root().string())).toString(),
                                         "https://orvandel.test/discord/link"}));
}

#include "SettingsViewModelTest.moc"
