// What the player asks for outside an update run: the orb in each stage, starting and watching the
// game clients, a repair, the install folder, adopting an existing game folder and the settings panel.
#include <QCoroTimer>

#include "app/App.h"
#include "app/services/Installer.h"
#include "app/viewmodels/MainViewModel.h"
#include "app/viewmodels/MainViewModelPool.h"
#include "core/Errors.h"
#include "core/GameProcess.h"
#include "core/Invariant.h"
#include "core/InstallLocator.h"
#include "core/Log.h"
#include "core/Platform.h"

namespace orv::launcher::viewmodels {

namespace fs = std::filesystem;
namespace Log = core::Log;

namespace {

// Reacts to the player's actions by moving the view model between stages. The orb installs, plays
// or starts an update run depending on the stage; playing starts the clients one after another and
// leaves a detached watch that polls until none runs, then returns the stage to Ready. Installing,
// adopting a folder and playing with the close option end in App::Shutdown. Coroutines that touch
// members after a wait keep a QPointer to the view model and test it first, since it can be
// destroyed while they are suspended.
QString Number(std::int64_t value) { return QString::fromStdString(core::Invariant::Format(value)); }

}  // namespace

QCoro::Task<> MainViewModel::Orb() {
  switch (m_stage) {
    case viewmodels::Stage::Install: {
      QPointer<MainViewModel> self(this);
      const fs::path root = m_installFolder.toStdString(), exe = m_exePath;
      std::exception_ptr failure;
      m_installing = true;
      try {
        auto installing = OnPool([root, exe] { services::Installer::Install(root, exe); });
        co_await std::move(installing);
      } catch (...) {
        failure = std::current_exception();
      }
      if (!self) co_return;
      m_installing = false;
      if (failure) {
        Log::Error("install", failure);
        SetStatus(QStringLiteral("Cannot install there: ") + QString::fromStdString(core::ExceptionMessage(failure)));
        co_return;
      }
      App::Shutdown();
      co_return;
    }
    case viewmodels::Stage::Ready:
    case viewmodels::Stage::Offline: co_await PlayAsync(); co_return;
    case viewmodels::Stage::Maintenance:
    case viewmodels::Stage::Error: co_await RunUpdateAsync(); co_return;
    default: co_return;
  }
}

QCoro::Task<> MainViewModel::PlayAsync() {
  QPointer<MainViewModel> self(this);
  // Read once, so the loop, the "of n" texts and the final count agree even if the option changes
  // during a gap.
  const int n = m_launchOptions->GameWindowCount();
  // The manifest's client once a check has completed in this process, else the configured one.
  const std::string exe = m_lastCheck && m_lastCheck->Manifest.Exe ? *m_lastCheck->Manifest.Exe
                                                                   : core::Platform::GameExe(m_config.TargetPlatform);
  const fs::path folder = GameFolder();
  // Set before the first start: Orb ignores presses and RepairAsync returns at once in this stage.
  SetStage(viewmodels::Stage::Playing);
  int started = 0;
  std::exception_ptr failure;
  try {
    for (int i = 0; i < n; ++i) {
      if (i > 0) {
        // The gap lies between windows, not before the first: three windows mean two waits.
        co_await QCoro::sleepFor(m_options.GameStartGap);
        if (!self) co_return;
      }
      SetStatus(n == 1 ? QStringLiteral("Good luck, warrior")
                       : QStringLiteral("Opening game window ") + Number(i + 1) + QStringLiteral(" of ") + Number(n));
      // The game runs on by itself; its process is given up (and reaped when it ends).
      core::GameProcess::Start(folder, exe, m_launchOptions->GameArgs()).Release();
      // Counted only after Start returned, so on failure `started` + 1 is the window that failed.
      // If the second of three fails, the log names window 2 and the status says "1 of 3 game
      // windows opened".
      ++started;
    }
    SetStatus(n == 1 ? QStringLiteral("Good luck, warrior") : Number(n) + QStringLiteral(" game windows opened"));
    // No watch is started in this case, as the launcher is about to end.
    if (m_launchOptions->CloseLauncherOnPlay()) {
      App::Shutdown();
      co_return;
    }
    WatchGame();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || !self) co_return;
  if (started > 0) {
    Log::Error("start game window " + core::Invariant::Format(started + 1), failure);
    SetStatus(Number(started) + QStringLiteral(" of ") + Number(n) + QStringLiteral(" game windows opened"));
    SetDetail(QStringLiteral("The others could not be started."));
    // The windows that did open are still watched, so the stage can leave Playing once they close.
    WatchGame();
  } else {
    Log::Error("start game", failure);
    SetStage(viewmodels::Stage::Error);
    SetStatus(QStringLiteral("The game could not be started."));
    SetDetail(QStringLiteral("Use Repair in settings to restore the game files."));
  }
}

// Detached, so PlayAsync finishes while the watch goes on.
void MainViewModel::WatchGame() { services::Detach(WatchGameAsync()); }

// Looks at the game folder's clients on the thread pool: first after a while, then at every interval,
// until none runs. A failure to list the processes ends the watch as if the game had exited.
QCoro::Task<> MainViewModel::WatchGameAsync() {
  QPointer<MainViewModel> self(this);
  const fs::path folder = GameFolder();
  co_await QCoro::sleepFor(m_options.WatchFirstLook);
  while (self) {
    // Reset in each round, so a look that throws leaves it false and ends the loop.
    bool running = false;
    try {
      auto looking = OnPool([folder] { return core::GameProcess::IsRunning(folder); });
      running = co_await std::move(looking);
    } catch (const std::exception& e) {
      Log::Warn(std::string("watch game: ") + e.what());
    }
    if (!self || !running) break;
    co_await QCoro::sleepFor(m_options.WatchInterval);
  }
  if (self) OnGameExited();
}

void MainViewModel::OnGameExited() {
  // The stage may have moved on while the watch slept; a late result must not overwrite it.
  if (m_stage != viewmodels::Stage::Playing) return;
  SetStage(viewmodels::Stage::Ready);
  SetStatus(QStringLiteral("Ready"));
  // The game saves its own settings when it exits.
  m_settings->Reload();
}

QCoro::Task<> MainViewModel::RepairAsync() {
  if (IsBusy() || m_stage == viewmodels::Stage::Playing) co_return;
  SetSettingsOpen(false);
  // Set before the run begins, so that this run can use it.
  m_nextVerifyMode = core::update::VerifyMode::Full;
  co_await RunUpdateAsync();
}

void MainViewModel::SetInstallFolder(const QString& folder) {
  if (m_installing) return;
  QString trimmed = folder;
  while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  const QString leaf = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
  if (leaf.compare(QLatin1String("Orvandel"), Qt::CaseInsensitive) == 0) {
    SetInstallFolderText(folder);
    return;
  }
  SetInstallFolderText(trimmed.endsWith(QLatin1Char('/')) ? trimmed + QStringLiteral("Orvandel")
                                                          : trimmed + QStringLiteral("/Orvandel"));
}

void MainViewModel::LocateExisting(const QString& folder) {
  // One install at a time: an adoption now would start a second launcher beside the installed one.
  if (m_installing) return;
  const auto root = core::InstallLocator::AsInstallRoot(folder.toStdString(), m_config.GameFolder,
                                                        core::Platform::GameExe(m_config.TargetPlatform));
  if (!root) {
    SetStatus(QStringLiteral("No Orvandel game in that folder"));
    SetDetail(QStringLiteral("Pick the folder that contains the Game folder."));
    return;
  }
  try {
    services::Installer::Adopt(*root, m_exePath);
  } catch (...) {
    Log::Error("adopt", std::current_exception());
    SetStatus(QStringLiteral("Cannot use that folder: ") +
              QString::fromStdString(core::ExceptionMessage(std::current_exception())));
    return;
  }
  App::Shutdown();
}

void MainViewModel::ToggleSettings() {
  SetSettingsOpen(!m_settingsOpen);
  // Tested after the change, so the settings are read again on opening and not on closing.
  if (m_settingsOpen) m_settings->Reload();
}

}  // namespace orv::launcher::viewmodels
