/*
 * Holds the editable copies of the game's settings and the launcher's options that the settings
 * screen binds to. Reload fills the fields through their setters from m_store and m_options; Save
 * copies them back and writes both, the launcher's options first. m_loading marks changes that
 * come from the stores rather than from the user, so that SetQuality does not apply a preset over
 * them. m_gameSettingsAvailable decides whether the game's half is touched: when the last Reload
 * could not read it, Save writes the launcher's options only.
 */
#include "app/viewmodels/SettingsViewModel.h"

#include <QPointer>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "app/services/Shell.h"
#include "app/viewmodels/PathText.h"
#include "app/viewmodels/PropertyAssign.h"
#include "core/Errors.h"
#include "core/GameProcess.h"
#include "core/Invariant.h"
#include "core/Log.h"
#include "core/PathUtil.h"

namespace orv::launcher::viewmodels {

namespace {

using core::settings::GameSettingsStore;

const QString kStartOnce = QStringLiteral("Start the game once to unlock its graphics, audio and game settings here.");
const QString kUnreadable = QStringLiteral("The game's settings could not be read.");
const QString kCloseGame =
    QStringLiteral("Close the game first: it saves its own settings on exit and would undo these.");
const QString kSaveFailed = QStringLiteral("The settings could not be saved: ");
const QString kSaved = QStringLiteral("Saved.");

template <std::size_t N>
QStringList ToList(const std::array<std::string_view, N>& labels) {
  QStringList list;
  for (std::string_view label : labels) list.append(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
  return list;
}

// An exception_ptr can only be read by rethrowing it; `error` must not be null.
QString MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// A member that already holds this single-precision value keeps the text the game wrote, so a save
// with nothing changed leaves the blob as it was.
bool HoldsFloat(const GameSettingsStore& store, std::string_view key, float value) {
  // A missing member reads as NaN, which equals nothing, so the answer is false and the caller
  // writes the value.
  return store.GetFloat(key, std::numeric_limits<float>::quiet_NaN()) == value;
}

void SetFloatKept(GameSettingsStore& store, std::string_view key, double value) {
  // Narrowed before the comparison: a stored 0.7f shows as the double 0.699999988 and comes back
  // as the same float, so an untouched value is not rewritten.
  const float single = std::clamp(static_cast<float>(value), 0.0f, 1.0f);
  if (!HoldsFloat(store, key, single)) store.SetFloat(key, single);
}

void SetBool(GameSettingsStore& store, std::string_view key, bool value) {
  store.Data().Set(key, core::settings::RawJson::Bool(value));
}

// Sets a flag for the lifetime of the object and clears it again on every way out.
class FlagScope {
 public:
  // Clears to false, not to the earlier value, so scopes on one flag must not nest. Reload and
  // OnQualityChanged do not: the latter returns before its own scope while the flag is set.
  explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
  ~FlagScope() { m_flag = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& m_flag;
};

// A free function, so that the coroutine frame holds the host's pointer and not the view model:
// the repair does not need the view model to stay alive, but it does need the host.
QCoro::Task<> RunRepair(ISettingsHost* main) { co_await main->RepairAsync(); }

}  // namespace

// m_store takes its key from m_config because the parameter has been moved from; m_config must
// therefore be declared before m_store in the class.
SettingsViewModel::SettingsViewModel(core::LauncherConfig config, core::InstallLayout layout,
                                     core::settings::LaunchOptions& options, ISettingsHost& main, QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_layout(std::move(layout)),
      m_options(options),
      m_main(main),
      m_store(core::settings::PlayerPrefs(m_config.PrefsKey)),
      m_resolutions(DisplayModes()),
      m_windowModeOptions{QStringLiteral("Borderless"), QStringLiteral("Fullscreen"), QStringLiteral("Windowed")},
      m_gameWindowOptions{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                          QStringLiteral("5")} {}

// ---- Reload ----

void SettingsViewModel::Reload() {
  // Must be set before the first setter runs: SetQuality would otherwise apply the preset and
  // replace the detail settings before they are read.
  FlagScope loading(m_loading);
  try {
    ReloadGameSettings();
  } catch (...) {
    core::Log::Error("settings load", std::current_exception());
    // A failed read turns the game's half off, so a later Save does not write fields that were
    // never filled from it.
    SetGameSettingsAvailable(false);
    SetMessage(kUnreadable);
  }
  // Outside the try: the launcher's own options are loaded even when the game's could not be.
  ReloadLauncherOptions();
}

void SettingsViewModel::ReloadGameSettings() {
  m_store.Load();
  const bool available = m_store.Loaded();
  SetGameSettingsAvailable(available);
  SetMessage(available ? QString() : kStartOnce);
  if (!available) return;

  SetQuality(m_store.PlayerPrefs().GetInt("UnityGraphicsQuality").value_or(3));
  SetLighting(m_store.LightingMode());
  SetGrass(m_store.GrassLevel());
  SetViewDistance(m_store.ViewDistance());
  SetFrameRate(m_store.MaxFrameRate());
  SetAntiAliasing(m_store.AntiAliasing());
  SetFxaa(m_store.GetBool("FXAA", false));
  SetBloom(m_store.GetBool("Bloom", false));
  SetAmbientOcclusion(m_store.GetBool("AmbientOcclusion", false));
  SetSunshine(m_store.GetBool("Sunshine", false));
  SetColorLut(m_store.GetBool("ColorLut", false));
  SetMusic(std::clamp(m_store.GetFloat("MusicVolume", 1.0f), 0.0f, 1.0f));
  SetEffects(std::clamp(m_store.GetFloat("SFXVolume", 1.0f), 0.0f, 1.0f));
  SetAmbient(std::clamp(m_store.GetFloat("AmbientVolume", 1.0f), 0.0f, 1.0f));
  SetEvents(std::clamp(m_store.GetFloat("EventsVolume", 1.0f), 0.0f, 1.0f));
  SetInterfaceScale(m_store.InterfaceScale());
  SetShowFps(m_store.GetBool("ShowFramerate", true));
  SetLiteMode(m_store.GetBool("LiteMode", false));
  SetShowNames(m_store.GetBool("EntitiesNameDisplay", true));
  SetShowWings(m_store.GetBool("ShowWings", true));
  SetShowPets(m_store.GetBool("ShowPets", true));
  SetDamageView(m_store.DamageViewMode());
}

void SettingsViewModel::ReloadLauncherOptions() {
  SetOverrideDisplay(m_options.OverrideDisplay());
  const QString size = QString::number(m_options.Width()) + QStringLiteral(" x ") + QString::number(m_options.Height());
  // indexOf gives -1 for a size that is not in the list, which max turns into the first entry.
  // `size` must be spelled exactly as DisplayModes spells it.
  SetResolution(std::max<int>(0, static_cast<int>(m_resolutions.indexOf(size))));
  SetWindowMode(static_cast<int>(m_options.Mode()));
  SetCloseOnPlay(m_options.CloseLauncherOnPlay());
  // The field is the zero-based index in the list of "1" to "5": three windows are index 2.
  // SaveCore adds the one again.
  SetGameWindows(m_options.GameWindowCount() - 1);
}

// ---- Presets ----

void SettingsViewModel::OnQualityChanged(int value) {
  // Values arriving from Reload are in the store already, and without loaded game settings there
  // is nothing to apply a preset to.
  if (m_loading || !m_gameSettingsAvailable) return;
  try {
    m_store.ApplyPreset(value);
  } catch (...) {
    // The quality preference is written at once; a failure there is a failed save.
    core::Log::Error("settings save", std::current_exception());
    SetMessage(kSaveFailed + MessageOf(std::current_exception()));
    // Leaves the detail fields as they were; SetQuality still keeps and announces the new index.
    return;
  }
  // The preset changed these members in the store, so the fields are read back from it. While the
  // flag is set, a quality change made by a handler of these signals applies no further preset.
  FlagScope loading(m_loading);
  SetLighting(m_store.LightingMode());
  SetGrass(m_store.GrassLevel());
  SetViewDistance(m_store.ViewDistance());
  SetBloom(m_store.GetBool("Bloom", false));
  SetAmbientOcclusion(m_store.GetBool("AmbientOcclusion", false));
  SetSunshine(m_store.GetBool("Sunshine", false));
  SetColorLut(m_store.GetBool("ColorLut", false));
  SetFxaa(m_store.GetBool("FXAA", false));
}

// ---- Save ----

void SettingsViewModel::Save() {
  try {
    SaveCore();
  } catch (...) {
    core::Log::Error("settings save", std::current_exception());
    SetMessage(kSaveFailed + MessageOf(std::current_exception()));
  }
}

void SettingsViewModel::SaveCore() {
  // The launcher's options are saved before the game is looked at, so they are kept even when the
  // game is running or its settings cannot be written.
  m_options.SetOverrideDisplay(m_overrideDisplay);
  // No selection (a negative index) leaves the stored size unchanged.
  if (!m_resolutions.isEmpty() && m_resolution >= 0) {
    if (m_resolution >= m_resolutions.size())
      throw core::ArgumentException("The chosen resolution is not in the list.");
    // Undoes the spelling of DisplayModes: "1920 x 1080" splits into "1920" and "1080".
    const QStringList parts = m_resolutions.at(m_resolution).split(QStringLiteral(" x "));
    m_options.SetWidth(parts.at(0).toInt());
    m_options.SetHeight(parts.at(1).toInt());
  }
  m_options.SetMode(static_cast<core::settings::WindowMode>(m_windowMode));
  m_options.SetCloseLauncherOnPlay(m_closeOnPlay);
  // The options keep the count within 1 to 5; the bound here only keeps the addition from overflowing.
  m_options.SetGameWindowCount(std::min(m_gameWindows, 5) + 1);
  m_options.Save(m_layout.Prefs());

  if (m_gameSettingsAvailable) {
    // Checked before WriteGameSettings, so the store keeps what it loaded and the edits wait in
    // the fields for another Save; the early return also leaves the settings open.
    if (core::GameProcess::IsRunning(core::PathUtil::Join(m_layout.Root(), m_layout.GameFolderName()))) {
      SetMessage(kCloseGame);
      return;
    }
    WriteGameSettings();
    m_store.Save();
  }
  SetMessage(kSaved);
  if (m_main.SettingsOpen()) m_main.SetSettingsOpen(false);
}

// Mirrors ReloadGameSettings member by member, without the quality: ApplyPreset has already
// written that when it was chosen. A setting added to one of the two belongs in the other as well.
void SettingsViewModel::WriteGameSettings() {
  m_store.SetLightingMode(m_lighting);
  m_store.SetGrassLevel(m_grass);
  const float viewDistance = std::clamp(static_cast<float>(m_viewDistance), 0.0f, 1.0f);
  // The same rule as in SetFloatKept, but the write goes through the store's own setter.
  if (!HoldsFloat(m_store, "ViewDistance", viewDistance)) m_store.SetViewDistance(viewDistance);
  m_store.SetMaxFrameRate(m_frameRate);
  m_store.SetAntiAliasing(m_antiAliasing);
  SetBool(m_store, "FXAA", m_fxaa);
  SetBool(m_store, "Bloom", m_bloom);
  SetBool(m_store, "AmbientOcclusion", m_ambientOcclusion);
  SetBool(m_store, "Sunshine", m_sunshine);
  SetBool(m_store, "ColorLut", m_colorLut);
  SetFloatKept(m_store, "MusicVolume", m_music);
  SetFloatKept(m_store, "SFXVolume", m_effects);
  SetFloatKept(m_store, "AmbientVolume", m_ambient);
  SetFloatKept(m_store, "EventsVolume", m_events);
  // The scale has a range of its own, 0.5 to 1.5; SetFloatKept would cut 1.25 down to 1.
  const float scale = std::clamp(static_cast<float>(m_interfaceScale), 0.5f, 1.5f);
  if (!HoldsFloat(m_store, "InterfaceScale", scale)) m_store.SetInterfaceScale(scale);
  SetBool(m_store, "ShowFramerate", m_showFps);
  m_store.SetLiteMode(m_liteMode);
  SetBool(m_store, "EntitiesNameDisplay", m_showNames);
  SetBool(m_store, "ShowWings", m_showWings);
  SetBool(m_store, "ShowPets", m_showPets);
  m_store.SetDamageViewMode(m_damageView);
}

// ---- The other commands ----

void SettingsViewModel::Close() {
  // Saves and reverts nothing: edits stay in the fields until a Reload overwrites them.
  if (m_main.SettingsOpen()) m_main.SetSettingsOpen(false);
}

void SettingsViewModel::SelectTab(const QString& text) {
  // Accepts text such as " +2 ": the spaces and one plus sign are removed before parsing. Text
  // that is no number, or a number outside the tabs, leaves the current tab.
  std::string number = text.trimmed().toStdString();
  if (!number.empty() && number.front() == '+') number.erase(0, 1);
  const std::optional<std::int32_t> tab = core::Invariant::ParseInt32(number);
  if (!tab || *tab < static_cast<int>(Tabs::Graphics) || *tab > static_cast<int>(Tabs::Launcher)) return;
  SetTab(*tab);
}

QCoro::Task<> SettingsViewModel::Repair() { return RunRepair(&m_main); }

void SettingsViewModel::OpenLogs() { services::Shell::OpenFolder(m_layout.Logs().string()); }

void SettingsViewModel::OpenInstallFolder() { services::Shell::OpenFolder(m_layout.Root().string()); }

void SettingsViewModel::LinkDiscord() { services::Shell::OpenUrl(m_config.DiscordLinkUrl()); }

// These strings are data as well as labels: ReloadLauncherOptions looks a size up by them and
// SaveCore splits them, so all three places must agree on " x ".
QStringList SettingsViewModel::DisplayModes() {
  struct Size {
    int width;
    int height;
  };
  std::array<Size, 7> sizes{{{1280, 720}, {1366, 768}, {1600, 900}, {1920, 1080}, {2560, 1440}, {3440, 1440}, {3840, 2160}}};
  // Ordered by pixel count: 3440 x 1440 (4,953,600) falls between 2560 x 1440 (3,686,400) and 3840
  // x 2160 (8,294,400).
  std::stable_sort(sizes.begin(), sizes.end(), [](const Size& a, const Size& b) {
    return static_cast<long long>(a.width) * a.height < static_cast<long long>(b.width) * b.height;
  });
  QStringList modes;
  for (const Size& s : sizes) {
    const QString text = QString::number(s.width) + QStringLiteral(" x ") + QString::number(s.height);
    if (!modes.contains(text)) modes.append(text);
  }
  return modes;
}

// ---- Properties ----

void SettingsViewModel::SetTab(int value) { AssignProperty(*this, m_tab, value, &SettingsViewModel::TabChanged); }
void SettingsViewModel::SetGameSettingsAvailable(bool value) {
  AssignProperty(*this, m_gameSettingsAvailable, value, &SettingsViewModel::GameSettingsAvailableChanged);
}
// The shortened text is what is stored and compared, so repeating the same long message notifies
// nothing.
void SettingsViewModel::SetMessage(const QString& value) {
  // A failed save names the file that failed: a long path is shortened so the reason stays readable.
  AssignProperty(*this, m_message, PathText::ShortenWithin(value), &SettingsViewModel::MessageChanged);
}

void SettingsViewModel::SetQuality(int value) {
  // Not AssignProperty, because the preset has to be applied between the assignment and the
  // signal: handlers of QualityChanged then see the detail fields already updated. Choosing the
  // current quality again returns here and does not reapply its preset.
  if (m_quality == value) return;
  m_quality = value;
  OnQualityChanged(value);
  emit QualityChanged();
}

void SettingsViewModel::SetLighting(int value) {
  AssignProperty(*this, m_lighting, value, &SettingsViewModel::LightingChanged);
}
void SettingsViewModel::SetGrass(int value) { AssignProperty(*this, m_grass, value, &SettingsViewModel::GrassChanged); }
// No limit is applied here; WriteGameSettings clamps to 0 to 1 when saving.
void SettingsViewModel::SetViewDistance(double value) {
  AssignProperty(*this, m_viewDistance, value, &SettingsViewModel::ViewDistanceChanged);
}
void SettingsViewModel::SetFrameRate(int value) {
  AssignProperty(*this, m_frameRate, value, &SettingsViewModel::FrameRateChanged);
}
void SettingsViewModel::SetAntiAliasing(int value) {
  AssignProperty(*this, m_antiAliasing, value, &SettingsViewModel::AntiAliasingChanged);
}
void SettingsViewModel::SetFxaa(bool value) { AssignProperty(*this, m_fxaa, value, &SettingsViewModel::FxaaChanged); }
void SettingsViewModel::SetBloom(bool value) {
  AssignProperty(*this, m_bloom, value, &SettingsViewModel::BloomChanged);
}
void SettingsViewModel::SetAmbientOcclusion(bool value) {
  AssignProperty(*this, m_ambientOcclusion, value, &SettingsViewModel::AmbientOcclusionChanged);
}
void SettingsViewModel::SetSunshine(bool value) {
  AssignProperty(*this, m_sunshine, value, &SettingsViewModel::SunshineChanged);
}
void SettingsViewModel::SetColorLut(bool value) {
  AssignProperty(*this, m_colorLut, value, &SettingsViewModel::ColorLutChanged);
}
void SettingsViewModel::SetMusic(double value) {
  AssignProperty(*this, m_music, value, &SettingsViewModel::MusicChanged);
}
void SettingsViewModel::SetEffects(double value) {
  AssignProperty(*this, m_effects, value, &SettingsViewModel::EffectsChanged);
}
void SettingsViewModel::SetAmbient(double value) {
  AssignProperty(*this, m_ambient, value, &SettingsViewModel::AmbientChanged);
}
void SettingsViewModel::SetEvents(double value) {
  AssignProperty(*this, m_events, value, &SettingsViewModel::EventsChanged);
}
void SettingsViewModel::SetInterfaceScale(double value) {
  AssignProperty(*this, m_interfaceScale, value, &SettingsViewModel::InterfaceScaleChanged);
}
void SettingsViewModel::SetShowFps(bool value) {
  AssignProperty(*this, m_showFps, value, &SettingsViewModel::ShowFpsChanged);
}
void SettingsViewModel::SetLiteMode(bool value) {
  AssignProperty(*this, m_liteMode, value, &SettingsViewModel::LiteModeChanged);
}
void SettingsViewModel::SetShowNames(bool value) {
  AssignProperty(*this, m_showNames, value, &SettingsViewModel::ShowNamesChanged);
}
void SettingsViewModel::SetShowWings(bool value) {
  AssignProperty(*this, m_showWings, value, &SettingsViewModel::ShowWingsChanged);
}
void SettingsViewModel::SetShowPets(bool value) {
  AssignProperty(*this, m_showPets, value, &SettingsViewModel::ShowPetsChanged);
}
void SettingsViewModel::SetDamageView(int value) {
  AssignProperty(*this, m_damageView, value, &SettingsViewModel::DamageViewChanged);
}
void SettingsViewModel::SetOverrideDisplay(bool value) {
  AssignProperty(*this, m_overrideDisplay, value, &SettingsViewModel::OverrideDisplayChanged);
}
// An index into m_resolutions, unchecked here: SaveCore skips a negative one and throws for one
// past the end.
void SettingsViewModel::SetResolution(int value) {
  AssignProperty(*this, m_resolution, value, &SettingsViewModel::ResolutionChanged);
}
void SettingsViewModel::SetWindowMode(int value) {
  AssignProperty(*this, m_windowMode, value, &SettingsViewModel::WindowModeChanged);
}
void SettingsViewModel::SetCloseOnPlay(bool value) {
  AssignProperty(*this, m_closeOnPlay, value, &SettingsViewModel::CloseOnPlayChanged);
}
void SettingsViewModel::SetGameWindows(int value) {
  AssignProperty(*this, m_gameWindows, value, &SettingsViewModel::GameWindowsChanged);
}

QStringList SettingsViewModel::QualityOptions() const { return ToList(GameSettingsStore::PresetLabels); }
QStringList SettingsViewModel::LightingOptions() const { return ToList(GameSettingsStore::LightingLabels); }
QStringList SettingsViewModel::GrassOptions() const { return ToList(GameSettingsStore::GrassLabels); }
QStringList SettingsViewModel::FrameRateOptions() const { return ToList(GameSettingsStore::FrameRateLabels); }
QStringList SettingsViewModel::AntiAliasingOptions() const { return ToList(GameSettingsStore::AntiAliasingLabels); }
QStringList SettingsViewModel::DamageViewOptions() const { return ToList(GameSettingsStore::DamageViewLabels); }
QString SettingsViewModel::InstallPath() const { return QString::fromStdString(m_layout.Root().string()); }
QString SettingsViewModel::LauncherVersion() const {
  return QString::fromStdString(core::LauncherConfig::LauncherVersion().ToString(3));
}

// ---- Commands, created on first use ----

Command* SettingsViewModel::SaveCommand() {
  // The view model is the command's parent, so Qt deletes the command with it and the captured
  // `this` is not left behind in a longer-lived object. The check takes no lock: first calls must
  // not come from two threads at once.
  if (!m_saveCommand) m_saveCommand = new RelayCommand([this](const QVariant&) { Save(); }, {}, this);
  return m_saveCommand;
}

Command* SettingsViewModel::CloseCommand() {
  if (!m_closeCommand) m_closeCommand = new RelayCommand([this](const QVariant&) { Close(); }, {}, this);
  return m_closeCommand;
}

// toString lets the caller pass the tab as a number or as text; SelectTab parses either.
Command* SettingsViewModel::SelectTabCommand() {
  if (!m_selectTabCommand)
    m_selectTabCommand = new RelayCommand([this](const QVariant& tab) { SelectTab(tab.toString()); }, {}, this);
  return m_selectTabCommand;
}

Command* SettingsViewModel::RepairCommand() {
  // Repair returns a task instead of finishing within the call, hence an AsyncCommand where the
  // others use RelayCommand.
  if (!m_repairCommand) m_repairCommand = new AsyncCommand([this](QVariant) { return Repair(); }, this);
  return m_repairCommand;
}

Command* SettingsViewModel::OpenLogsCommand() {
  if (!m_openLogsCommand) m_openLogsCommand = new RelayCommand([this](const QVariant&) { OpenLogs(); }, {}, this);
  return m_openLogsCommand;
}

Command* SettingsViewModel::OpenInstallFolderCommand() {
  if (!m_openInstallFolderCommand)
    m_openInstallFolderCommand = new RelayCommand([this](const QVariant&) { OpenInstallFolder(); }, {}, this);
  return m_openInstallFolderCommand;
}

Command* SettingsViewModel::LinkDiscordCommand() {
  if (!m_linkDiscordCommand)
    m_linkDiscordCommand = new RelayCommand([this](const QVariant&) { LinkDiscord(); }, {}, this);
  return m_linkDiscordCommand;
}

}  // namespace orv::launcher::viewmodels
