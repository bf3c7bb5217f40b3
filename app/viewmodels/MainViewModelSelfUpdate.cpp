// The launcher's self-update inside an update run: take the published build or say why not, swap it
// in, start it, and hand over once it reports in; otherwise put the old image back and refuse that
// build from now on.
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "app/App.h"
#include "app/Program.h"
#include "app/viewmodels/MainViewModel.h"
#include "app/viewmodels/MainViewModelPool.h"
#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/Log.h"
#include "core/update/UpdateException.h"

namespace orv::launcher::viewmodels {

namespace fs = std::filesystem;
namespace SelfUpdater = core::update::SelfUpdater;
using core::LauncherConfig;
namespace Log = core::Log;

namespace {

// Replaces the running launcher with the published build and proves that the new one works before
// letting go. RefusalFor decides on the pool whether to try; TrySelfUpdateAsync then swaps the
// file, starts the copy and waits for its report. A report leads to shutdown, while an early exit,
// a timeout or a failed start leads to one shared rollback that also marks the build as rejected.
// Whether the update is mandatory decides if a failure becomes an exception or the run carries on
// with the present launcher.
struct Refusal {
  std::string Reason;
  bool FolderNotWritable = false;
};

// The first reason that applies wins, and nullopt means go ahead. It can hash a file, so it
// belongs on the pool.
std::optional<Refusal> RefusalFor(const core::protocol::LauncherRef& target, const fs::path& exe, const fs::path& meta,
                                  const std::vector<std::string>& args) {
  const std::string sha = target.Sha256.value_or("");
  // Tested first: a launcher started by a self-update does not attempt another, which prevents an
  // endless chain of restarts.
  if (std::find(args.begin(), args.end(), SelfUpdater::UpdatedFromSwitch) != args.end())
    return Refusal{"this launcher was just installed by a self-update"};
  if (SelfUpdater::WasRejected(meta, sha)) return Refusal{"that build already failed to start on this PC"};
  if (SelfUpdater::AlreadyRunning(target, exe))
    return Refusal{"this exe already is the published launcher (its version label differs)"};
  // Tested last, so the read-only error is raised only for a build that would otherwise have been
  // taken.
  if (!SelfUpdater::CanReplace(exe)) return Refusal{"its folder is not writable (" + exe.parent_path().string() + ")", true};
  return std::nullopt;
}

}  // namespace

// True means the new launcher has taken over and shutdown has begun; false means the caller
// carries on with this one. It throws on cancellation, and when a mandatory update fails or the
// folder is read-only.
QCoro::Task<bool> MainViewModel::TrySelfUpdateAsync(core::protocol::ChannelPointer pointer,
                                                    core::protocol::LauncherRef target, core::CancellationToken token) {
  QPointer<MainViewModel> self(this);
  const bool must = SelfUpdater::MustUpdate(pointer, LauncherConfig::LauncherVersion());
  const std::string version = target.Version.value_or("");
  const fs::path exe = m_exePath, meta = m_layout.Meta();

  // The checks read and may hash the running file: off the user-interface thread.
  auto deciding = OnPool([target, exe, meta, args = Program::Args] { return RefusalFor(target, exe, meta, args); });
  const std::optional<Refusal> refusal = co_await std::move(deciding);
  if (!self) co_return false;
  if (refusal) {
    Log::Warn("launcher " + version + " not taken: " + refusal->Reason);
    // Other refusals return false even for a mandatory update.
    if (refusal->FolderNotWritable && must) {
      throw core::update::UpdateException(
          "This launcher must be updated but its folder is read-only. Download it again from the website.");
    }
    co_return false;
  }

  SetStage(viewmodels::Stage::SelfUpdate);
  SetStatus(QStringLiteral("Updating the launcher to ") + QString::fromStdString(version));

  // Both rails show the share of the launcher object received; restarted parts make them move back.
  const auto bytes = std::make_shared<std::atomic<std::int64_t>>(0);
  const std::int64_t stored = target.Stored;
  // Captures the relay and the shared counter instead of `this`, so a late callback cannot reach a
  // destroyed view model.
  core::net::ObjectDownloader::ByteCallback onBytes = [relay = m_relay, bytes, stored](std::int64_t delta) {
    // fetch_add gives the old value, so adding delta yields this call's own total without a second
    // read. With 300 of 1000 bytes counted, a delta of 100 posts 400, shown as 0.4.
    const std::int64_t total = bytes->fetch_add(delta) + delta;
    relay->Post([total, stored](MainViewModel& vm) {
      const double f = stored == 0 ? 0.0 : static_cast<double>(total) / static_cast<double>(stored);
      vm.SetTotalProgress(f);
      vm.SetPhaseProgress(f);
    });
  };

  SelfUpdater::SwapResult swap;
  std::exception_ptr swapFailure;
  try {
    auto swapping = OnPool([engine = m_engine, target, exe, onBytes, token] {
      core::net::ObjectDownloader downloader = engine->Downloader();
      return SelfUpdater::StageAndSwap(downloader, target, exe, onBytes, token);
    });
    swap = co_await std::move(swapping);
  } catch (const core::OperationCanceledException&) {
    // Passed on even when the update is optional; otherwise a cancelled run would count as a
    // failed update and carry on.
    throw;
  } catch (...) {
    // A mandatory update ends the run with the original error; an optional one is only logged
    // below.
    if (must) throw;
    swapFailure = std::current_exception();
  }
  if (!self) co_return false;
  if (swapFailure) {
    Log::Error("self-update failed; carrying on with this launcher", swapFailure);
    co_return false;
  }

  SetStatus(QStringLiteral("Starting launcher ") + QString::fromStdString(version));

  // Shared, because the pool work below holds them as well as this coroutine.
  std::shared_ptr<SelfUpdater::StartedSignal> signal;
  std::shared_ptr<platform::ChildProcess> process;
  try {
    // Made before the new copy starts, so that its report cannot be missed.
    signal = std::make_shared<SelfUpdater::StartedSignal>(static_cast<int>(::getpid()));
    process = std::make_shared<platform::ChildProcess>(SelfUpdater::Relaunch(swap.Exe));
    // Reached only once the new process exists, so a failed start leaves the window visible.
    App::SetMainWindowVisible(false);
  } catch (...) {
    // Not rethrown: the swap has already happened, so control must reach the rollback. `process`
    // is still empty if the start itself failed.
    Log::Error("new launcher would not start", std::current_exception());
  }

  if (process) {
    bool reported = false;
    std::exception_ptr waitFailure;
    try {
      auto waiting = OnPool([signal, process, timeout = m_options.HandOverTimeout, poll = m_options.HandOverPoll] {
        // The exit test lets the wait end as soon as the new process dies, instead of using up the
        // whole timeout.
        return SelfUpdater::AwaitStarted(*signal, [process] { return process->HasExited(); }, timeout, {}, poll);
      });
      reported = co_await std::move(waiting);
    } catch (...) {
      waitFailure = std::current_exception();
    }
    if (!self) co_return false;
    if (waitFailure) {
      Log::Error("new launcher would not start", waitFailure);
    } else if (reported) {
      Log::Write("INFO", "launcher " + version + " reported in; handing over");
      signal->Dispose();
      App::Shutdown();
      co_return true;
    } else {
      // The exit code is asked for only after the process has ended; without one the log says
      // there was no answer in time.
      const std::optional<int> code = process->HasExited() ? process->ExitCode() : std::nullopt;
      Log::Error("launcher " + version + " did not start properly (" +
                 (code ? "exited with " + core::Invariant::Format(*code) : std::string("no answer in time")) +
                 "); rolling back");
    }
  }

  // Stop what was started, put the old image back and refuse this build from now on.
  auto undoing = OnPool([process, swap, meta, sha = target.Sha256.value_or(""), stopWait = m_options.StopWait] {
    // The new copy is stopped before its file is replaced. A failure to stop it is only logged, so
    // the old image is still put back.
    if (process && !process->HasExited()) {
      try {
        process->KillTree();
        process->WaitForExit(stopWait);
      } catch (const std::exception& e) {
        Log::Warn(std::string("stop failed launcher: ") + e.what());
      }
    }
    if (process) process->Release();
    SelfUpdater::Undo(swap);
    // This is what WasRejected finds on a later run, so the same build is not tried again.
    SelfUpdater::Reject(meta, sha);
  });
  co_await std::move(undoing);
  if (signal) signal->Dispose();
  if (!self) co_return false;
  // Shown again before the exception below, so the player has a window in which to see the
  // outcome.
  App::SetMainWindowVisible(true);
  if (must) throw core::update::UpdateException("The new launcher could not be started. Your antivirus may have blocked it.");
  co_return false;
}

}  // namespace orv::launcher::viewmodels
