#include "app/viewmodels/MainViewModel.h"

#include <QMetaObject>
#include <QTimer>
#include <cmath>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/services/Detach.h"
#include "app/services/Installer.h"
#include "app/viewmodels/MainViewModelPool.h"
#include "app/viewmodels/PathText.h"
#include "app/viewmodels/PropertyAssign.h"
#include "core/Errors.h"
#include "core/GameProcess.h"
#include "core/Invariant.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/Saturating.h"
#include "core/net/Http.h"
#include "core/net/ServerUnreachableException.h"
#include "core/update/UpdateException.h"

namespace orv::launcher::viewmodels {

namespace fs = std::filesystem;
using core::CancellationSource;
using core::CancellationToken;
using core::LauncherConfig;
namespace Log = core::Log;
using core::update::UpdatePhase;
using core::update::UpdateProgress;
using core::update::VerifyMode;

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The notice may be null (no banner), which differs from an empty one.
bool SameText(const QString& a, const QString& b) { return a.isNull() == b.isNull() && a == b; }

// NaN differs from itself, so without the second test a NaN progress would notify again on each
// assignment.
bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// An install state that cannot be read records no version: offline play is refused and a download is
// shown as an install.
bool RecordsVersion(const core::update::UpdateEngine& engine) {
  try {
    return engine.LoadState().Version.has_value();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

MainViewModel::MainViewModel(LauncherConfig config, core::InstallLayout layout, fs::path exePath, bool needsInstall,
                             std::optional<fs::path> missingFolder, QObject* parent)
    : MainViewModel(std::move(config), std::move(layout), std::move(exePath), needsInstall, std::move(missingFolder),
                    Options{}, parent) {}

MainViewModel::MainViewModel(LauncherConfig config, core::InstallLayout layout, fs::path exePath, bool needsInstall,
                             std::optional<fs::path> missingFolder, Options options, QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_layout(std::move(layout)),
      m_exePath(std::move(exePath)),
      m_options(std::move(options)),
      m_relay(std::make_shared<Relay>()),
      m_cts(std::make_shared<CancellationSource>()) {
  // The engine's handler captures the relay and not this object, so a report that comes after
  // destruction finds a null target instead of a dangling pointer.
  m_relay->Target = this;
  m_news = new NewsCardList(this);
  // Without a missing folder the text stays null, which StartAsync tests to choose the status
  // line.
  if (missingFolder) {
    m_missingText = QStringLiteral("Your game was installed in ") + Text(missingFolder->string()) +
                    QStringLiteral(", but it is not there anymore. If you moved it, press Locate existing. "
                                   "Otherwise choose a folder and press the orb to install again.");
  }
  m_http = core::net::Http::Create(LauncherConfig::UserAgent());
  m_engine = std::make_shared<core::update::UpdateEngine>(m_config, m_layout, m_http, m_options.Engine);
  m_engine->AddProgressHandler([relay = m_relay](const UpdateProgress& report) {
    relay->Post([report](MainViewModel& vm) { vm.OnProgress(report); });
  });
  // Before an install the player can still choose another folder, so the feed's cache goes to the
  // shared data folder and not into the layout's.
  const fs::path cache = needsInstall ? core::InstallLayout::SharedData() / "cache" : m_layout.Cache();
  m_feed = std::make_shared<core::feed::FeedClient>(m_http, m_config, cache, m_options.Feed);
  // Must exist before the settings view model, which is given a reference to it.
  m_launchOptions =
      std::make_shared<core::settings::LaunchOptions>(core::settings::LaunchOptions::Load(m_layout.Prefs()));
  m_settings = new SettingsViewModel(m_config, m_layout, *m_launchOptions, *this, this);
  m_installFolder = Text(core::InstallLayout::DefaultRoot().string());
  m_stage = needsInstall ? viewmodels::Stage::Install : viewmodels::Stage::Starting;
  m_versionText = QStringLiteral("Launcher ") + LauncherVersionText();
}

MainViewModel::~MainViewModel() {
  {
    // The target is cleared before the rest is torn down, under the mutex the relay shares with
    // the worker threads that post through it.
    std::lock_guard lock(m_relay->Mutex);
    m_relay->Target = nullptr;
  }
  // Work still running on the thread pool holds the engine and the feed client itself; it stops at its
  // next cancellation check.
  m_cts->Cancel();
  // The settings panel's view model refers to the launch options and to this object: it goes first.
  delete std::exchange(m_settings, nullptr);
}

QString MainViewModel::LauncherVersionText() const { return Text(LauncherConfig::LauncherVersion().ToString(3)); }

// ---- The stage table ----

viewmodels::OrbGlyph MainViewModel::Glyph() const {
  // The working stages, from Starting to Applying, have no case of their own and share the Busy
  // symbol.
  switch (m_stage) {
    case viewmodels::Stage::Install: return OrbGlyph::Download;
    case viewmodels::Stage::Ready:
    case viewmodels::Stage::Offline: return OrbGlyph::Play;
    case viewmodels::Stage::Playing:
    case viewmodels::Stage::Maintenance: return OrbGlyph::Wait;
    case viewmodels::Stage::Error: return OrbGlyph::Retry;
    default: return OrbGlyph::Busy;
  }
}

// Playing and Maintenance show the same Wait symbol, but a press is accepted in Maintenance alone,
// where it checks again.
bool MainViewModel::OrbEnabled() const {
  switch (m_stage) {
    case viewmodels::Stage::Install:
    case viewmodels::Stage::Ready:
    case viewmodels::Stage::Offline:
    case viewmodels::Stage::Maintenance:
    case viewmodels::Stage::Error: return true;
    default: return false;
  }
}

QString MainViewModel::OrbTip() const {
  switch (m_stage) {
    case viewmodels::Stage::Install: return QStringLiteral("Install");
    case viewmodels::Stage::Ready: return QStringLiteral("Play");
    case viewmodels::Stage::Playing: return QStringLiteral("The game is running");
    case viewmodels::Stage::Offline: return QStringLiteral("Play (update server unreachable)");
    case viewmodels::Stage::Maintenance: return QStringLiteral("Server maintenance: press to check again");
    case viewmodels::Stage::Error: return QStringLiteral("Try again");
    default: return QStringLiteral("Updating…");
  }
}

// Playing is neither busy nor pressable, so this is not simply the opposite of OrbEnabled.
bool MainViewModel::IsBusy() const {
  switch (m_stage) {
    case viewmodels::Stage::Starting:
    case viewmodels::Stage::SelfUpdate:
    case viewmodels::Stage::Checking:
    case viewmodels::Stage::Verifying:
    case viewmodels::Stage::Downloading:
    case viewmodels::Stage::Applying: return true;
    default: return false;
  }
}

// ---- Setters: an equal value notifies nothing ----

void MainViewModel::SetStage(viewmodels::Stage value) {
  // The stage is stored before the first signal, so a slot that reads a derived property gets the
  // new value. All six signals go out even if a derived value stays the same: from Ready to
  // Offline the symbol remains Play while the tip changes.
  if (m_stage == value) return;
  m_stage = value;
  emit StageChanged();
  emit GlyphChanged();
  emit OrbEnabledChanged();
  emit OrbTipChanged();
  emit IsBusyChanged();
  emit IsInstallChanged();
}

void MainViewModel::SetPhaseProgress(double value) {
  AssignProperty(*this, m_phaseProgress, value, &MainViewModel::PhaseProgressChanged, SameNumber);
}
void MainViewModel::SetTotalProgress(double value) {
  AssignProperty(*this, m_totalProgress, value, &MainViewModel::TotalProgressChanged, SameNumber);
}
// The status lines carry error messages that may name a path: a long one is shortened here, for every
// text alike, so the reason after it stays readable.
void MainViewModel::SetStatus(const QString& value) {
  AssignProperty(*this, m_status, PathText::ShortenWithin(value), &MainViewModel::StatusChanged);
}
void MainViewModel::SetDetail(const QString& value) {
  AssignProperty(*this, m_detail, PathText::ShortenWithin(value), &MainViewModel::DetailChanged);
}
void MainViewModel::SetVersionText(const QString& value) {
  AssignProperty(*this, m_versionText, value, &MainViewModel::VersionTextChanged);
}
void MainViewModel::SetNotice(const QString& value) {
  AssignProperty(*this, m_notice, value, &MainViewModel::NoticeChanged, SameText);
}
void MainViewModel::SetServerOnline(bool value) {
  AssignProperty(*this, m_serverOnline, value, &MainViewModel::ServerOnlineChanged);
}
void MainViewModel::SetPlayersText(const QString& value) {
  AssignProperty(*this, m_playersText, value, &MainViewModel::PlayersTextChanged);
}
void MainViewModel::SetSettingsOpen(bool value) {
  AssignProperty(*this, m_settingsOpen, value, &MainViewModel::SettingsOpenChanged);
}
void MainViewModel::SetInstallFolderText(const QString& value) {
  AssignProperty(*this, m_installFolder, value, &MainViewModel::InstallFolderChanged);
}

// ---- Commands ----

Command* MainViewModel::OrbCommand() {
  // The command is a child of this object, so the captured pointer stays valid while the command
  // lives. Being an AsyncCommand, it ignores further presses until the Orb coroutine has ended.
  if (!m_orbCommand) m_orbCommand = new AsyncCommand([this](const QVariant&) { return Orb(); }, this);
  return m_orbCommand;
}

Command* MainViewModel::OpenWebsiteCommand() {
  if (!m_openWebsiteCommand)
    m_openWebsiteCommand = new RelayCommand([this](const QVariant&) { OpenWebsite(); }, {}, this);
  return m_openWebsiteCommand;
}

Command* MainViewModel::OpenRankingsCommand() {
  if (!m_openRankingsCommand)
    m_openRankingsCommand = new RelayCommand([this](const QVariant&) { OpenRankings(); }, {}, this);
  return m_openRankingsCommand;
}

Command* MainViewModel::OpenDiscordCommand() {
  if (!m_openDiscordCommand)
    m_openDiscordCommand = new RelayCommand([this](const QVariant&) { OpenDiscord(); }, {}, this);
  return m_openDiscordCommand;
}

Command* MainViewModel::ToggleSettingsCommand() {
  if (!m_toggleSettingsCommand)
    m_toggleSettingsCommand = new RelayCommand([this](const QVariant&) { ToggleSettings(); }, {}, this);
  return m_toggleSettingsCommand;
}

Command* MainViewModel::OpenNewsCommand() {
  if (!m_openNewsCommand) {
    // The cast gives null when the parameter is not a NewsCard, and OpenNews then receives that
    // null.
    m_openNewsCommand = new RelayCommand(
        [this](const QVariant& card) { OpenNews(qobject_cast<NewsCard*>(card.value<QObject*>())); }, {}, this);
  }
  return m_openNewsCommand;
}

// ---- Start and the update run ----

QCoro::Task<> MainViewModel::StartAsync() {
  // Detached, so a slow website does not hold up the install prompt or the update run.
  services::Detach(LoadFeedSafeAsync());
  if (m_stage == viewmodels::Stage::Install) {
    SetStatus(m_missingText.isNull() ? QStringLiteral("Choose where to install Orvandel")
                                     : QStringLiteral("Game folder not found"));
    co_return;
  }
  co_await RunUpdateAsync();
}

QCoro::Task<> MainViewModel::RunUpdateAsync() {
  // The test and the assignment need no lock: both happen on the user-interface thread with no
  // suspension between them.
  if (m_updating) co_return;
  m_updating = true;
  struct Done {
    QPointer<MainViewModel> vm;
    // Resets the flag on success and on an exception alike. The view model may have been deleted
    // during the wait, so the pointer is tested first.
    ~Done() {
      if (vm) vm->m_updating = false;
    }
  } done{this};
  co_await RunUpdateCoreAsync();
}

QCoro::Task<> MainViewModel::RunUpdateCoreAsync() {
  QPointer<MainViewModel> self(this);
  // A cancelled source stays cancelled, so each run gets its own. Otherwise one cancel would also
  // stop the retries after it.
  m_cts = std::make_shared<CancellationSource>();
  const CancellationToken token = m_cts->Token();
  // The pool functions capture this shared pointer, which keeps the engine alive if the view model
  // is destroyed while they work.
  const auto engine = m_engine;
  try {
    SetStage(viewmodels::Stage::Checking);
    SetStatus(QStringLiteral("Contacting the update server"));
    SetTotalProgress(0);
    SetPhaseProgress(0);

    token.ThrowIfCancellationRequested();
    // Tasks get a name before they are awaited, for the reason given in AsyncCommand::Run.
    auto fetching = OnPool([engine, token] { return engine->FetchPointer(token); });
    const core::protocol::ChannelPointer pointer = co_await std::move(fetching);
    if (!self) co_return;
    m_lastPointer = pointer;
    // A pointer without a notice sets null, which removes a banner left by an earlier run.
    SetNotice(pointer.Notice ? Text(*pointer.Notice) : QString());

    const auto target = core::update::SelfUpdater::Target(pointer);
    if (core::update::SelfUpdater::IsNewer(target, LauncherConfig::LauncherVersion())) {
      auto selfUpdate = TrySelfUpdateAsync(pointer, *target, token);
      const bool tookOver = co_await std::move(selfUpdate);
      // When the newer launcher took over, this run ends without touching the game. On false the
      // present launcher carries on with the game update.
      if (!self || tookOver) co_return;
    }

    const VerifyMode mode = m_nextVerifyMode;
    // Reset before the check starts, so a requested mode counts for one run even if that check
    // throws.
    m_nextVerifyMode = VerifyMode::Fast;
    auto checking = OnPool([engine, pointer, mode, token] { return engine->Check(pointer, mode, token); });
    const core::update::CheckResult check = co_await std::move(checking);
    if (!self) co_return;
    // Stored before Update starts, because OnProgress reads the version for its download text from
    // here.
    m_lastCheck = check;

    if (!check.UpToDate()) {
      // Asked before Update, since the answer must describe the install as this run found it. It
      // reads the disk, hence the pool.
      auto reading = OnPool([engine] { return !RecordsVersion(*engine); });
      const bool fresh = co_await std::move(reading);
      if (!self) co_return;
      m_freshInstall = fresh;
      auto updating = OnPool([engine, check, token] { engine->Update(check, token); });
      co_await std::move(updating);
      if (!self) co_return;
    }

    // This reference into m_lastCheck stays valid: no wait follows, and m_updating keeps another
    // run from replacing the result.
    const auto& manifest = m_lastCheck->Manifest;
    const std::string version = manifest.Version.value_or("");
    std::int64_t bytes = 0;
    if (manifest.Files) {
      // The sizes come from the manifest, and a plain signed sum that overflowed would be
      // undefined behaviour.
      for (const auto& file : *manifest.Files) bytes = core::Saturating::Add(bytes, file.Size);
    }
    // Reached also when the check found everything up to date, so the record is renewed by runs
    // that changed no file.
    services::Installer::RecordGame(version, bytes);
    SetVersionText(QStringLiteral("Game ") + Text(version) + QStringLiteral("  ·  Launcher ") + LauncherVersionText());
    SetTotalProgress(1);
    SetPhaseProgress(1);

    // Maintenance is tested first and so wins over a running game. The other two outcomes apply
    // only when the channel reports none.
    if (pointer.Maintenance) {
      SetStage(viewmodels::Stage::Maintenance);
      SetStatus(pointer.Notice ? Text(*pointer.Notice) : QStringLiteral("The server is under maintenance"));
      ScheduleMaintenanceRecheck();
    } else if (core::GameProcess::IsRunning(GameFolder())) {
      SetStage(viewmodels::Stage::Playing);
      SetStatus(QStringLiteral("The game is running"));
      WatchGame();
    } else {
      SetStage(viewmodels::Stage::Ready);
      SetStatus(QStringLiteral("Ready"));
      SetDetail(QString());
    }
  } catch (...) {
    // With the view model gone there is no screen to report to. That covers the cancellation its
    // destructor causes.
    if (self) ShowRunFailure(std::current_exception());
  }
}

void MainViewModel::ShowRunFailure(std::exception_ptr error) {
  const QString retry = QStringLiteral("Press the orb to try again. If it keeps failing, use Repair in settings.");
  try {
    // Throwing the stored exception again lets the handlers below sort it by type, and the first
    // that matches decides the screen.
    services::RethrowUnwrapped(error);
  } catch (const core::OperationCanceledException&) {
    // The window was closed: the run ends silently.
  } catch (const core::net::ServerUnreachableException& e) {
    // An unreachable server is an error only if the installed game cannot be started as it is.
    if (CanPlayOffline()) {
      Log::Warn(std::string("offline: ") + e.what());
      SetStage(viewmodels::Stage::Offline);
      SetStatus(QStringLiteral("Update server unreachable — you can still play"));
      SetDetail(QString());
      return;
    }
    Log::Error("update failed", std::current_exception());
    SetStage(viewmodels::Stage::Error);
    SetStatus(Text(e.what()));
    SetDetail(retry);
  } catch (const core::update::UpdateException& e) {
    Log::Error("update failed", std::current_exception());
    SetStage(viewmodels::Stage::Error);
    SetStatus(Text(e.what()));
    SetDetail(retry);
  } catch (...) {
    Log::Error("update failed", std::current_exception());
    SetStage(viewmodels::Stage::Error);
    // The message of an unexpected exception goes to the log, while the player gets a general
    // sentence. The two handlers above show the exception's own text.
    SetStatus(QStringLiteral("Something went wrong while updating."));
    SetDetail(retry);
  }
}

bool MainViewModel::CanPlayOffline() const {
  std::error_code ec;
  // exists returns false on an error too, so ec is tested as well: a journal whose presence cannot
  // be determined refuses offline play just as an existing one does.
  if (fs::exists(m_engine->Layout().Journal(), ec) || ec) return false;
  if (!RecordsVersion(*m_engine)) return false;
  // Here an error needs no extra test, because the false it gives already means refusal.
  return fs::exists(GameFolder() / core::Platform::GameExe(m_config.TargetPlatform), ec);
}

fs::path MainViewModel::GameFolder() const { return m_layout.Root() / m_layout.GameFolderName(); }

void MainViewModel::OnProgress(const UpdateProgress& report) {
  // A report that was posted by a run that has ended already changes nothing.
  if (!m_updating) return;
  const double f = report.Fraction();
  switch (report.Phase) {
    case UpdatePhase::Verifying:
      SetStage(viewmodels::Stage::Verifying);
      SetStatus(QStringLiteral("Checking game files"));
      SetPhaseProgress(f);
      // The lower rail is shared out by phase: checking fills 0 to 0.1, downloading 0.1 to 0.95
      // and applying the rest. A download half done gives 0.1 + 0.5 * 0.85 = 0.525.
      SetTotalProgress(f * 0.1);
      // With a total of zero the line stays empty instead of showing two zero sizes.
      SetDetail(report.Total > 0 ? Size(report.Done) + QStringLiteral(" / ") + Size(report.Total) : QString(""));
      break;
    case UpdatePhase::Downloading: {
      SetStage(viewmodels::Stage::Downloading);
      QString version;
      if (m_lastCheck) version = Text(m_lastCheck->Manifest.Version.value_or(""));
      // The version belongs to the second choice alone, as + binds tighter than the conditional: a
      // fresh install shows no version.
      SetStatus(m_freshInstall ? QStringLiteral("Installing Orvandel") : QStringLiteral("Downloading update ") + version);
      SetPhaseProgress(f);
      SetTotalProgress(0.1 + f * 0.85);
      QString detail = Size(report.Done) + QStringLiteral(" / ") + Size(report.Total);
      // Without a measured speed the line ends after the two sizes, with neither a rate nor a time
      // left.
      if (report.BytesPerSecond > 0) {
        detail += QStringLiteral("   ·   ") + Size(static_cast<std::int64_t>(report.BytesPerSecond)) +
                  QStringLiteral("/s   ·   ") + Eta(report.Total - report.Done, report.BytesPerSecond);
      }
      SetDetail(detail);
      break;
    }
    case UpdatePhase::Applying:
      SetStage(viewmodels::Stage::Applying);
      SetStatus(QStringLiteral("Applying update"));
      SetPhaseProgress(f);
      SetTotalProgress(0.95 + f * 0.05);
      SetDetail(QString(""));
      break;
    default: break;
  }
}

void MainViewModel::ScheduleMaintenanceRecheck() {
  // Several runs can end in Maintenance while one timer is pending, and this keeps them from
  // starting more.
  if (m_recheckScheduled) return;
  m_recheckScheduled = true;
  // With this object as its context, the timer's function is not called once the view model is
  // destroyed.
  QTimer::singleShot(m_options.MaintenanceRecheck, this, [this] {
    // Cleared before the new run, which may end in Maintenance again and must then be able to
    // schedule the next look. The stage is tested because a press of the orb may have moved the
    // screen on meanwhile.
    m_recheckScheduled = false;
    if (m_stage == viewmodels::Stage::Maintenance) services::Detach(RunUpdateAsync());
  });
}

// ---- Texts ----

QString MainViewModel::Size(std::int64_t bytes) {
  // Units are powers of 1024, and a limit belongs to the larger unit: 1048576 bytes give "1.0 MB"
  // and 1610612736 give "1.50 GB".
  constexpr double kGb = 1073741824.0, kMb = 1048576.0;
  if (bytes >= 1073741824) return Text(core::Invariant::FormatFixed(static_cast<double>(bytes) / kGb, 2)) + " GB";
  if (bytes >= 1048576) return Text(core::Invariant::FormatFixed(static_cast<double>(bytes) / kMb, 1)) + " MB";
  return Text(core::Invariant::FormatFixed(static_cast<double>(bytes) / 1024.0, 0)) + " KB";
}

QString MainViewModel::Eta(std::int64_t bytesLeft, double bytesPerSecond) {
  // Written as a negation so that NaN, for which each comparison is false, also gives the empty
  // text.
  if (!(bytesPerSecond > 1)) return QString("");
  // The time left in whole 100-nanosecond ticks, as a time span keeps it.
  // (at most the longest time span there is).
  const double ticksLeft = static_cast<double>(bytesLeft) / bytesPerSecond * 1e7;
  // Converting a double of 2^63 or more to int64 would be undefined, so it is capped first. A
  // negative rest, when more was done than the total says, counts as zero and reads "less than a
  // minute".
  const std::int64_t ticks =
      ticksLeft >= 9.2233720368547748e18 ? INT64_MAX : static_cast<std::int64_t>(std::max(ticksLeft, 0.0));
  // A minute has 600,000,000 ticks, and the division rounds down, so 119 seconds read "1 min
  // left". For 3,900,000,000 bytes at 1,000,000 per second, 3900 seconds make 65 minutes, shown as
  // "1 h 5 min left".
  const std::int64_t totalMinutes = ticks / 600'000'000;
  if (totalMinutes >= 60) {
    return Text(core::Invariant::Format(totalMinutes / 60)) + " h " + Text(core::Invariant::Format(totalMinutes % 60)) +
           " min left";
  }
  if (totalMinutes >= 1) return Text(core::Invariant::Format(totalMinutes)) + " min left";
  return QStringLiteral("less than a minute");
}

}  // namespace orv::launcher::viewmodels
