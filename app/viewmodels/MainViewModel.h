#pragma once
// The view model of the launcher's one window and the only part of the application that drives the
// update engine. The stage decides the orb's symbol, tip and enabled state and what a press does; an
// update run moves through the stages and feeds the two progress rails and the status lines; the
// orb also installs, starts the game and retries; the news cards, the server status and the links come
// from the website's feed.
//
// Everything here lives on the user-interface thread. Network and disk work runs on the thread pool
// from coroutines that come back to this thread; progress reports of the engine's worker threads are
// posted here in order, and nothing posted runs once the view model is gone.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QCoroTask>

#include "app/viewmodels/Command.h"
#include "app/viewmodels/ISettingsHost.h"
#include "app/viewmodels/NewsCardList.h"
#include "app/viewmodels/SettingsViewModel.h"
#include "app/viewmodels/Stage.h"
#include "core/Cancellation.h"
#include "core/InstallLayout.h"
#include "core/LauncherConfig.h"
#include "core/feed/FeedClient.h"
#include "core/feed/FeedLinks.h"
#include "core/feed/LauncherFeed.h"
#include "core/protocol/ChannelPointer.h"
#include "core/protocol/LauncherRef.h"
#include "core/settings/LaunchOptions.h"
#include "core/update/CheckResult.h"
#include "core/update/SelfUpdater.h"
#include "core/update/UpdateEngine.h"
#include "core/update/UpdateProgress.h"
#include "core/update/VerifyMode.h"

namespace orv::launcher::core::net {
class HttpClient;
}

namespace orv::launcher::viewmodels {

class MainViewModel : public QObject, public ISettingsHost {
  Q_OBJECT
  // The screen state. A change notifies Stage, Glyph, OrbEnabled, OrbTip, IsBusy and IsInstall, in
  // that order.
  Q_PROPERTY(orv::launcher::viewmodels::Stage Stage READ Stage NOTIFY StageChanged)
  Q_PROPERTY(orv::launcher::viewmodels::OrbGlyph Glyph READ Glyph NOTIFY GlyphChanged)
  Q_PROPERTY(bool OrbEnabled READ OrbEnabled NOTIFY OrbEnabledChanged)
  Q_PROPERTY(QString OrbTip READ OrbTip NOTIFY OrbTipChanged)
  Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY IsBusyChanged)
  Q_PROPERTY(bool IsInstall READ IsInstall NOTIFY IsInstallChanged)
  // The upper rail (the current phase) and the lower rail (the whole run), nominally 0 to 1.
  Q_PROPERTY(double PhaseProgress READ PhaseProgress NOTIFY PhaseProgressChanged)
  Q_PROPERTY(double TotalProgress READ TotalProgress NOTIFY TotalProgressChanged)
  Q_PROPERTY(QString Status READ Status NOTIFY StatusChanged)
  Q_PROPERTY(QString Detail READ Detail NOTIFY DetailChanged)
  Q_PROPERTY(QString VersionText READ VersionText NOTIFY VersionTextChanged)
  // The channel's notice as the channel sends it (show as plain text); null when there is none.
  Q_PROPERTY(QString Notice READ Notice NOTIFY NoticeChanged)
  Q_PROPERTY(bool ServerOnline READ ServerOnline NOTIFY ServerOnlineChanged)
  Q_PROPERTY(QString PlayersText READ PlayersText NOTIFY PlayersTextChanged)
  Q_PROPERTY(bool SettingsOpen READ SettingsOpen WRITE SetSettingsOpen NOTIFY SettingsOpenChanged)
  Q_PROPERTY(QString InstallFolder READ InstallFolder NOTIFY InstallFolderChanged)
  // Fixed at construction: the text of the install prompt when the remembered install has gone.
  Q_PROPERTY(QString MissingText READ MissingText CONSTANT)
  Q_PROPERTY(orv::launcher::viewmodels::NewsCardList* News READ News CONSTANT)
  Q_PROPERTY(orv::launcher::viewmodels::SettingsViewModel* Settings READ Settings CONSTANT)
  // Commands, created on first read and kept.
  Q_PROPERTY(orv::launcher::viewmodels::Command* OrbCommand READ OrbCommand CONSTANT)
  Q_PROPERTY(orv::launcher::viewmodels::Command* OpenWebsiteCommand READ OpenWebsiteCommand CONSTANT)
  Q_PROPERTY(orv::launcher::viewmodels::Command* OpenRankingsCommand READ OpenRankingsCommand CONSTANT)
  Q_PROPERTY(orv::launcher::viewmodels::Command* OpenDiscordCommand READ OpenDiscordCommand CONSTANT)
  Q_PROPERTY(orv::launcher::viewmodels::Command* ToggleSettingsCommand READ ToggleSettingsCommand CONSTANT)
  // Its parameter is the NewsCard pressed.
  Q_PROPERTY(orv::launcher::viewmodels::Command* OpenNewsCommand READ OpenNewsCommand CONSTANT)

 public:
  // The waits of the product; tests shorten them.
  struct Options {
    std::chrono::milliseconds MaintenanceRecheck{60000};
    std::chrono::milliseconds HandOverTimeout = core::update::SelfUpdater::HandOverTimeout;
    std::chrono::milliseconds HandOverPoll = core::update::SelfUpdater::StartedPoll;
    // How long a new launcher that did not report in is given to end after it was killed.
    std::chrono::milliseconds StopWait{5000};
    std::chrono::milliseconds GameStartGap{2000};
    std::chrono::milliseconds WatchFirstLook{3000};
    std::chrono::milliseconds WatchInterval{2000};
    core::update::UpdateEngine::Options Engine;
    core::feed::FeedClient::Limits Feed;
  };

  // `exePath` is the running launcher's full path; `missingFolder` the remembered install folder that
  // is not there anymore.
  MainViewModel(core::LauncherConfig config, core::InstallLayout layout, std::filesystem::path exePath,
                bool needsInstall, std::optional<std::filesystem::path> missingFolder, QObject* parent = nullptr);
  MainViewModel(core::LauncherConfig config, core::InstallLayout layout, std::filesystem::path exePath,
                bool needsInstall, std::optional<std::filesystem::path> missingFolder, Options options,
                QObject* parent = nullptr);
  ~MainViewModel() override;

  viewmodels::Stage Stage() const { return m_stage; }
  viewmodels::OrbGlyph Glyph() const;
  bool OrbEnabled() const;
  QString OrbTip() const;
  bool IsBusy() const;
  bool IsInstall() const { return m_stage == viewmodels::Stage::Install; }
  double PhaseProgress() const { return m_phaseProgress; }
  double TotalProgress() const { return m_totalProgress; }
  const QString& Status() const { return m_status; }
  const QString& Detail() const { return m_detail; }
  const QString& VersionText() const { return m_versionText; }
  const QString& Notice() const { return m_notice; }
  bool ServerOnline() const { return m_serverOnline; }
  const QString& PlayersText() const { return m_playersText; }
  bool SettingsOpen() const override { return m_settingsOpen; }
  void SetSettingsOpen(bool value) override;
  const QString& InstallFolder() const { return m_installFolder; }
  const QString& MissingText() const { return m_missingText; }
  NewsCardList* News() const { return m_news; }
  SettingsViewModel* Settings() const { return m_settings; }

  Command* OrbCommand();
  Command* OpenWebsiteCommand();
  Command* OpenRankingsCommand();
  Command* OpenDiscordCommand();
  Command* ToggleSettingsCommand();
  Command* OpenNewsCommand();

  // The cancellation source of the current update run (a first one exists from construction); the
  // window's close button cancels it.
  core::CancellationSource& Cts() { return *m_cts; }
  Q_INVOKABLE void CancelRun() { m_cts->Cancel(); }

  // The start sequence, once when the window first opens: the feed loads in the background, then the
  // install prompt waits for the player or one update run starts.
  QCoro::Task<> StartAsync();
  // One update run, unless one is already in progress (then it returns at once).
  QCoro::Task<> RunUpdateAsync();
  // A run whose check hashes every file; nothing while busy or playing.
  QCoro::Task<> RepairAsync() override;

  // The install prompt's folder: `folder` itself when its last element is "Orvandel" (any letter
  // case), else `folder` joined with "Orvandel".
  Q_INVOKABLE void SetInstallFolder(const QString& folder);
  // Adopts the install the picked folder belongs to, or says that it holds none.
  Q_INVOKABLE void LocateExisting(const QString& folder);
  // While the orb's install runs (it hands over to the installed copy when done), the install folder
  // stays as it is and no folder is adopted.
  bool Installing() const { return m_installing; }
  Q_INVOKABLE void ToggleSettings();

  // The render preview's sample screen for `stage`.
  void FillPreview(viewmodels::Stage stage);

  // "1.24 GB", "18.4 MB", "512 KB".
  static QString Size(std::int64_t bytes);
  // "1 h 5 min left", "2 min left", "less than a minute"; "" at one byte per second or less.
  static QString Eta(std::int64_t bytesLeft, double bytesPerSecond);
  // A date text of the feed as "16 Nov 2026"; a text that is no date unchanged; none stays none.
  static std::optional<QString> FormatDate(const std::optional<std::string>& text);

 signals:
  void StageChanged();
  void GlyphChanged();
  void OrbEnabledChanged();
  void OrbTipChanged();
  void IsBusyChanged();
  void IsInstallChanged();
  void PhaseProgressChanged();
  void TotalProgressChanged();
  void StatusChanged();
  void DetailChanged();
  void VersionTextChanged();
  void NoticeChanged();
  void ServerOnlineChanged();
  void PlayersTextChanged();
  void SettingsOpenChanged();
  void InstallFolderChanged();

 private:
  struct Relay;

  void SetStage(viewmodels::Stage value);
  void SetPhaseProgress(double value);
  void SetTotalProgress(double value);
  void SetStatus(const QString& value);
  void SetDetail(const QString& value);
  void SetVersionText(const QString& value);
  void SetNotice(const QString& value);
  void SetServerOnline(bool value);
  void SetPlayersText(const QString& value);
  void SetInstallFolderText(const QString& value);

  QCoro::Task<> RunUpdateCoreAsync();
  void ShowRunFailure(std::exception_ptr error);
  bool CanPlayOffline() const;
  void OnProgress(const core::update::UpdateProgress& report);
  void ScheduleMaintenanceRecheck();
  QString LauncherVersionText() const;

  QCoro::Task<bool> TrySelfUpdateAsync(core::protocol::ChannelPointer pointer, core::protocol::LauncherRef target,
                                       core::CancellationToken token);

  QCoro::Task<> Orb();
  QCoro::Task<> PlayAsync();
  void WatchGame();
  QCoro::Task<> WatchGameAsync();
  void OnGameExited();
  std::filesystem::path GameFolder() const;

  QCoro::Task<> LoadFeedSafeAsync();
  QCoro::Task<> LoadFeedAsync();
  void ShowFeed(const core::feed::LauncherFeed& feed);
  QCoro::Task<> LoadImage(QPointer<NewsCard> card, std::optional<std::string> address);
  void OpenWebsite();
  void OpenRankings();
  void OpenDiscord();
  void OpenNews(NewsCard* card);

  core::LauncherConfig m_config;
  core::InstallLayout m_layout;
  std::filesystem::path m_exePath;
  Options m_options;
  std::shared_ptr<core::net::HttpClient> m_http;
  std::shared_ptr<core::update::UpdateEngine> m_engine;
  std::shared_ptr<core::feed::FeedClient> m_feed;
  std::shared_ptr<core::settings::LaunchOptions> m_launchOptions;
  std::shared_ptr<Relay> m_relay;
  std::shared_ptr<core::CancellationSource> m_cts;

  viewmodels::Stage m_stage = viewmodels::Stage::Starting;
  double m_phaseProgress = 0;
  double m_totalProgress = 0;
  QString m_status, m_detail, m_versionText, m_notice, m_playersText, m_installFolder, m_missingText;
  bool m_serverOnline = false;
  bool m_settingsOpen = false;
  NewsCardList* m_news = nullptr;
  SettingsViewModel* m_settings = nullptr;

  QPointer<AsyncCommand> m_orbCommand;
  QPointer<RelayCommand> m_openWebsiteCommand, m_openRankingsCommand, m_openDiscordCommand,
      m_toggleSettingsCommand, m_openNewsCommand;

  std::optional<core::protocol::ChannelPointer> m_lastPointer;
  std::optional<core::update::CheckResult> m_lastCheck;
  std::optional<core::feed::FeedLinks> m_links;
  bool m_updating = false;
  bool m_installing = false;
  core::update::VerifyMode m_nextVerifyMode = core::update::VerifyMode::Fast;
  bool m_freshInstall = false;
  bool m_recheckScheduled = false;
};

}  // namespace orv::launcher::viewmodels
