/*
 * Declares what QML can bind to and the fields behind it. The values are working copies: Reload
 * fills them, edits through the setters stay in them, and Save carries them to the launch options
 * and the game's store. Choosing a quality is different, as it reaches the store at once and
 * changes other properties with it. The owner should call Reload before the panel is used, because
 * the initial field values are placeholders and not settings.
 */
#pragma once
// The settings panel's state: the game's own settings (its settings blob and quality preference, which
// can be edited once the game has written them and are written only while it is not running) and the
// launcher's launch and display options, plus the launcher tab's actions. QML binds every property one
// way and writes back through its setter, so every change passes the same rules.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>

#include <QCoroTask>

#include "app/viewmodels/Command.h"
#include "app/viewmodels/ISettingsHost.h"
#include "core/InstallLayout.h"
#include "core/LauncherConfig.h"
#include "core/settings/GameSettingsStore.h"
#include "core/settings/LaunchOptions.h"

namespace orv::launcher::viewmodels {

// Many int properties are choices and not amounts, for example Resolution and GameWindows, which
// are positions in the lists offered beside them. Properties without WRITE, such as Message and
// GameSettingsAvailable, are changed from inside this class.
class SettingsViewModel final : public QObject {
  Q_OBJECT

  Q_PROPERTY(int Tab READ Tab WRITE SetTab NOTIFY TabChanged)
  Q_PROPERTY(bool GameSettingsAvailable READ GameSettingsAvailable NOTIFY GameSettingsAvailableChanged)
  Q_PROPERTY(QString Message READ Message NOTIFY MessageChanged)
  Q_PROPERTY(int Quality READ Quality WRITE SetQuality NOTIFY QualityChanged)
  Q_PROPERTY(int Lighting READ Lighting WRITE SetLighting NOTIFY LightingChanged)
  Q_PROPERTY(int Grass READ Grass WRITE SetGrass NOTIFY GrassChanged)
  Q_PROPERTY(double ViewDistance READ ViewDistance WRITE SetViewDistance NOTIFY ViewDistanceChanged)
  Q_PROPERTY(int FrameRate READ FrameRate WRITE SetFrameRate NOTIFY FrameRateChanged)
  Q_PROPERTY(int AntiAliasing READ AntiAliasing WRITE SetAntiAliasing NOTIFY AntiAliasingChanged)
  Q_PROPERTY(bool Fxaa READ Fxaa WRITE SetFxaa NOTIFY FxaaChanged)
  Q_PROPERTY(bool Bloom READ Bloom WRITE SetBloom NOTIFY BloomChanged)
  Q_PROPERTY(bool AmbientOcclusion READ AmbientOcclusion WRITE SetAmbientOcclusion NOTIFY AmbientOcclusionChanged)
  Q_PROPERTY(bool Sunshine READ Sunshine WRITE SetSunshine NOTIFY SunshineChanged)
  Q_PROPERTY(bool ColorLut READ ColorLut WRITE SetColorLut NOTIFY ColorLutChanged)
  Q_PROPERTY(double Music READ Music WRITE SetMusic NOTIFY MusicChanged)
  Q_PROPERTY(double Effects READ Effects WRITE SetEffects NOTIFY EffectsChanged)
  Q_PROPERTY(double Ambient READ Ambient WRITE SetAmbient NOTIFY AmbientChanged)
  Q_PROPERTY(double Events READ Events WRITE SetEvents NOTIFY EventsChanged)
  Q_PROPERTY(double InterfaceScale READ InterfaceScale WRITE SetInterfaceScale NOTIFY InterfaceScaleChanged)
  Q_PROPERTY(bool ShowFps READ ShowFps WRITE SetShowFps NOTIFY ShowFpsChanged)
  Q_PROPERTY(bool LiteMode READ LiteMode WRITE SetLiteMode NOTIFY LiteModeChanged)
  Q_PROPERTY(bool ShowNames READ ShowNames WRITE SetShowNames NOTIFY ShowNamesChanged)
  Q_PROPERTY(bool ShowWings READ ShowWings WRITE SetShowWings NOTIFY ShowWingsChanged)
  Q_PROPERTY(bool ShowPets READ ShowPets WRITE SetShowPets NOTIFY ShowPetsChanged)
  Q_PROPERTY(int DamageView READ DamageView WRITE SetDamageView NOTIFY DamageViewChanged)
  Q_PROPERTY(bool OverrideDisplay READ OverrideDisplay WRITE SetOverrideDisplay NOTIFY OverrideDisplayChanged)
  Q_PROPERTY(int Resolution READ Resolution WRITE SetResolution NOTIFY ResolutionChanged)
  Q_PROPERTY(int WindowMode READ WindowMode WRITE SetWindowMode NOTIFY WindowModeChanged)
  Q_PROPERTY(bool CloseOnPlay READ CloseOnPlay WRITE SetCloseOnPlay NOTIFY CloseOnPlayChanged)
  Q_PROPERTY(int GameWindows READ GameWindows WRITE SetGameWindows NOTIFY GameWindowsChanged)

  Q_PROPERTY(QStringList QualityOptions READ QualityOptions CONSTANT)
  Q_PROPERTY(QStringList LightingOptions READ LightingOptions CONSTANT)
  Q_PROPERTY(QStringList GrassOptions READ GrassOptions CONSTANT)
  Q_PROPERTY(QStringList FrameRateOptions READ FrameRateOptions CONSTANT)
  Q_PROPERTY(QStringList AntiAliasingOptions READ AntiAliasingOptions CONSTANT)
  Q_PROPERTY(QStringList DamageViewOptions READ DamageViewOptions CONSTANT)
  Q_PROPERTY(QStringList Resolutions READ Resolutions CONSTANT)
  Q_PROPERTY(QStringList WindowModeOptions READ WindowModeOptions CONSTANT)
  Q_PROPERTY(QStringList GameWindowOptions READ GameWindowOptions CONSTANT)
  Q_PROPERTY(QString InstallPath READ InstallPath CONSTANT)
  Q_PROPERTY(QString LauncherVersion READ LauncherVersion CONSTANT)

  Q_PROPERTY(orv::launcher::viewmodels::Command* SaveCommand READ SaveCommand CONSTANT)
  Q_PROPERTY(orv::launcher::viewmodels::Command* CloseCommand READ CloseCommand CONSTANT)
  Q_PROPERTY(orv::launcher::viewmodels::Command* SelectTabCommand READ SelectTabCommand CONSTANT)
  Q_PROPERTY(orv::launcher::viewmodels::Command* RepairCommand READ RepairCommand CONSTANT)
  Q_PROPERTY(orv::launcher::viewmodels::Command* OpenLogsCommand READ OpenLogsCommand CONSTANT)
  Q_PROPERTY(orv::launcher::viewmodels::Command* OpenInstallFolderCommand READ OpenInstallFolderCommand CONSTANT)
  Q_PROPERTY(orv::launcher::viewmodels::Command* LinkDiscordCommand READ LinkDiscordCommand CONSTANT)

 public:
  // The panel's tabs, by the number `Tab` holds.
  enum class Tabs { Graphics = 0, Display = 1, Audio = 2, Game = 3, Launcher = 4 };
  // Registers the enumerators with Qt's meta-object system. SelectTab uses the first and last of
  // them as its bounds, so the numbers must stay without gaps.
  Q_ENUM(Tabs)

  // `options` is the launch options object shared with the main view model; `options` and `main`
  // must outlive this object. Reads no setting: Reload does.
  SettingsViewModel(core::LauncherConfig config, core::InstallLayout layout,
                    core::settings::LaunchOptions& options, ISettingsHost& main, QObject* parent = nullptr);

  // Fills every value from the game's preferences and the launch options. The panel's tab is kept.
  void Reload();
  // Saves the launcher options, then (when the game's settings are available and the game is not
  // running) the game's settings; on success says "Saved." and closes the panel.
  void Save();
  // Closes the panel without saving.
  void Close();
  // Selects the tab whose number the text holds; a text that is not a tab's number is ignored.
  void SelectTab(const QString& text);
  // Waits for the main view model's repair run.
  QCoro::Task<> Repair();
  // Opens the log folder named by the install layout.
  void OpenLogs();
  void OpenInstallFolder();
  // Opens the link address from the launcher's configuration.
  void LinkDiscord();

  int Tab() const { return m_tab; }
  // Stores any number unchecked; SelectTab is the entry that checks the range.
  void SetTab(int value);
  // False until a Reload has found settings written by the game. While false, a quality change
  // applies no preset and Save leaves the game's settings out.
  bool GameSettingsAvailable() const { return m_gameSettingsAvailable; }
  // The outcome of the last load or save: a hint, an error or "Saved.", and empty after a
  // successful load.
  QString Message() const { return m_message; }
  int Quality() const { return m_quality; }
  // Outside a load, and with game settings available, this applies the level's preset to the
  // store, which writes the quality preference immediately; Close does not take that back.
  // Lighting, grass, view distance, bloom, ambient occlusion, sunshine, colour LUT and FXAA then
  // change too.
  void SetQuality(int value);
  int Lighting() const { return m_lighting; }
  void SetLighting(int value);
  int Grass() const { return m_grass; }
  void SetGrass(int value);
  double ViewDistance() const { return m_viewDistance; }
  // Takes any number; Save limits it to 0 to 1.
  void SetViewDistance(double value);
  int FrameRate() const { return m_frameRate; }
  void SetFrameRate(int value);
  int AntiAliasing() const { return m_antiAliasing; }
  void SetAntiAliasing(int value);
  bool Fxaa() const { return m_fxaa; }
  void SetFxaa(bool value);
  bool Bloom() const { return m_bloom; }
  void SetBloom(bool value);
  bool AmbientOcclusion() const { return m_ambientOcclusion; }
  void SetAmbientOcclusion(bool value);
  bool Sunshine() const { return m_sunshine; }
  void SetSunshine(bool value);
  bool ColorLut() const { return m_colorLut; }
  void SetColorLut(bool value);
  double Music() const { return m_music; }
  // The four volumes share one rule: 0 is silent and 1 is full, limited on loading and on saving
  // but not here.
  void SetMusic(double value);
  double Effects() const { return m_effects; }
  void SetEffects(double value);
  double Ambient() const { return m_ambient; }
  void SetAmbient(double value);
  double Events() const { return m_events; }
  void SetEvents(double value);
  double InterfaceScale() const { return m_interfaceScale; }
  // Save limits the scale to 0.5 to 1.5, so the property can briefly hold a value that will not be
  // stored as it is.
  void SetInterfaceScale(double value);
  bool ShowFps() const { return m_showFps; }
  void SetShowFps(bool value);
  bool LiteMode() const { return m_liteMode; }
  void SetLiteMode(bool value);
  bool ShowNames() const { return m_showNames; }
  void SetShowNames(bool value);
  bool ShowWings() const { return m_showWings; }
  void SetShowWings(bool value);
  bool ShowPets() const { return m_showPets; }
  void SetShowPets(bool value);
  int DamageView() const { return m_damageView; }
  void SetDamageView(int value);
  bool OverrideDisplay() const { return m_overrideDisplay; }
  void SetOverrideDisplay(bool value);
  int Resolution() const { return m_resolution; }
  // A position in Resolutions. A negative one makes Save keep the stored width and height; one
  // past the end makes Save fail with a message.
  void SetResolution(int value);
  int WindowMode() const { return m_windowMode; }
  // The number of a core::settings::WindowMode, cast to that type on saving without a check.
  void SetWindowMode(int value);
  bool CloseOnPlay() const { return m_closeOnPlay; }
  void SetCloseOnPlay(bool value);
  int GameWindows() const { return m_gameWindows; }
  // A position in GameWindowOptions, one less than the number of windows: 0 stands for one window
  // and 4 for five.
  void SetGameWindows(int value);

  // The label lists do not change while the object lives, hence CONSTANT and no signals for them.
  QStringList QualityOptions() const;
  QStringList LightingOptions() const;
  QStringList GrassOptions() const;
  QStringList FrameRateOptions() const;
  QStringList AntiAliasingOptions() const;
  QStringList DamageViewOptions() const;
  QStringList Resolutions() const { return m_resolutions; }
  QStringList WindowModeOptions() const { return m_windowModeOptions; }
  QStringList GameWindowOptions() const { return m_gameWindowOptions; }
  QString InstallPath() const;
  QString LauncherVersion() const;

  // Each getter creates its command on the first call and returns the same one afterwards, which
  // is why these getters are not const.
  Command* SaveCommand();
  Command* CloseCommand();
  Command* SelectTabCommand();
  Command* RepairCommand();
  Command* OpenLogsCommand();
  Command* OpenInstallFolderCommand();
  Command* LinkDiscordCommand();

 signals:
  // The change signals are emitted after the field has its new value, so a handler can read the
  // property back. Setting an equal value emits none.
  void TabChanged();
  void GameSettingsAvailableChanged();
  void MessageChanged();
  // Emitted last in a quality change, after the signals of the properties the preset altered.
  void QualityChanged();
  void LightingChanged();
  void GrassChanged();
  void ViewDistanceChanged();
  void FrameRateChanged();
  void AntiAliasingChanged();
  void FxaaChanged();
  void BloomChanged();
  void AmbientOcclusionChanged();
  void SunshineChanged();
  void ColorLutChanged();
  void MusicChanged();
  void EffectsChanged();
  void AmbientChanged();
  void EventsChanged();
  void InterfaceScaleChanged();
  void ShowFpsChanged();
  void LiteModeChanged();
  void ShowNamesChanged();
  void ShowWingsChanged();
  void ShowPetsChanged();
  void DamageViewChanged();
  void OverrideDisplayChanged();
  void ResolutionChanged();
  void WindowModeChanged();
  void CloseOnPlayChanged();
  void GameWindowsChanged();

 private:
  // May throw; Reload catches it and marks the game's settings unavailable.
  void ReloadGameSettings();
  void ReloadLauncherOptions();
  // May throw at any step; Save turns that into a message. What was saved before the failure stays
  // saved.
  void SaveCore();
  // Needs a loaded store, which SaveCore ensures by checking GameSettingsAvailable first.
  void WriteGameSettings();
  // Called by SetQuality between storing the level and signalling it.
  void OnQualityChanged(int value);
  // Static because the constructor calls it while members are still being initialised.
  static QStringList DisplayModes();

  // Private, so QML can read these two properties but not set them.
  void SetGameSettingsAvailable(bool value);
  void SetMessage(const QString& value);
  // Stores the value and notifies through `changed`, unless it equals the stored one.

  core::LauncherConfig m_config;
  core::InstallLayout m_layout;
  // Shared, not copied: what Save sets here is seen at once by the other users of the object, even
  // before it is written to disk.
  core::settings::LaunchOptions& m_options;
  ISettingsHost& m_main;
  // Has to stay below m_config, whose key it is constructed from.
  core::settings::GameSettingsStore m_store;
  // True while fields are being filled from the store. It separates a loaded quality from a chosen
  // one; the other setters do not look at it.
  bool m_loading = false;

  // Reload does not touch the tab, so the panel reopens where it was left.
  int m_tab = 0;
  bool m_gameSettingsAvailable = false;
  QString m_message;
  // From here to m_gameWindows the initial values are placeholders. A Save before the first Reload
  // would write the launcher's share of them to the launch options.
  int m_quality = 0;
  int m_lighting = 0;
  int m_grass = 0;
  // Held as double, QML's number type, and narrowed to float on saving.
  double m_viewDistance = 0.0;
  int m_frameRate = 0;
  int m_antiAliasing = 0;
  bool m_fxaa = false;
  bool m_bloom = false;
  bool m_ambientOcclusion = false;
  bool m_sunshine = false;
  bool m_colorLut = false;
  double m_music = 0.0;
  double m_effects = 0.0;
  double m_ambient = 0.0;
  double m_events = 0.0;
  double m_interfaceScale = 0.0;
  bool m_showFps = false;
  bool m_liteMode = false;
  bool m_showNames = false;
  bool m_showWings = false;
  bool m_showPets = false;
  int m_damageView = 0;
  bool m_overrideDisplay = false;
  int m_resolution = 0;
  int m_windowMode = 0;
  bool m_closeOnPlay = false;
  int m_gameWindows = 0;

  // Filled once in the constructor; m_resolution counts into it.
  QStringList m_resolutions;
  // The order has to follow the numbers of core::settings::WindowMode, because a chosen position
  // is cast straight to that type.
  QStringList m_windowModeOptions;
  QStringList m_gameWindowOptions;

  // Null until first asked for. The commands are children of this object, so Qt deletes them with
  // it and no destructor is needed.
  RelayCommand* m_saveCommand = nullptr;
  RelayCommand* m_closeCommand = nullptr;
  RelayCommand* m_selectTabCommand = nullptr;
  AsyncCommand* m_repairCommand = nullptr;
  RelayCommand* m_openLogsCommand = nullptr;
  RelayCommand* m_openInstallFolderCommand = nullptr;
  RelayCommand* m_linkDiscordCommand = nullptr;
};

}  // namespace orv::launcher::viewmodels
