#pragma once
// The one object through which the application drives the update channel: it fetches the signed
// channel pointer, checks the installed game against the release it names (finishing an apply that a
// crash left half done), and updates the game folder to that release, reporting progress through one
// throttled event.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Cancellation.h"
#include "core/InstallLayout.h"
#include "core/LauncherConfig.h"
#include "core/net/HttpClient.h"
#include "core/net/MirrorSet.h"
#include "core/net/ObjectDownloader.h"
#include "core/protocol/ChannelPointer.h"
#include "core/protocol/InstallState.h"
#include "core/update/Applier.h"
#include "core/update/ChannelClient.h"
#include "core/update/CheckResult.h"
#include "core/update/UpdateProgress.h"
#include "core/update/VerifyMode.h"

namespace orv::launcher::core::update {

class UpdateEngine {
 public:
  using ProgressHandler = std::function<void(const UpdateProgress&)>;

  // The limits below the engine; the defaults are the product's. Tests shorten the waits and give the
  // free space of a disk they cannot fill.
  struct Options {
    std::chrono::milliseconds ChannelAttemptLimit = std::chrono::seconds(20);
    std::chrono::milliseconds ChannelPassPause = std::chrono::seconds(1);
    std::chrono::milliseconds StallTimeout = std::chrono::seconds(30);
    std::chrono::milliseconds BackoffBase = std::chrono::seconds(1);
    std::function<std::int64_t(const std::filesystem::path&)> FreeBytes;  // empty: SafeFs::FreeBytes
    // The monotonic clock of the report throttle; empty: std::chrono::steady_clock.
    std::function<std::chrono::steady_clock::time_point()> Now;
  };

  static constexpr std::chrono::milliseconds ReportInterval{100};
  // Room kept free beyond what the update itself needs.
  static constexpr std::int64_t DiskMargin = 536870912;

  UpdateEngine(LauncherConfig config, InstallLayout layout, std::shared_ptr<net::HttpClient> http);
  UpdateEngine(LauncherConfig config, InstallLayout layout, std::shared_ptr<net::HttpClient> http, Options options);

  const InstallLayout& Layout() const { return m_layout; }

  // Handlers run synchronously on the reporting thread (several may report at once); add them before
  // the first run.
  void AddProgressHandler(ProgressHandler handler);
  // Raises a report unless one of the same phase went out less than ReportInterval ago; a new phase and
  // a completed count (done >= total > 0) always go out.
  void Report(UpdatePhase phase, std::int64_t done, std::int64_t total, double bytesPerSecond);

  // The second copy of the anti-rollback floor, in the meta folder beside the state file: the highest
  // pointer sequence accepted, as a JSON number. It is raised before every state write that raises the
  // state's LastSeq, so a damaged state file never lowers the floor.
  static constexpr const char* FloorFileName = "last-seq.json";

  // The install state file, or a new state when it is missing or its content is damaged; any other
  // failure to read it propagates. LastSeq is never below the floor's second copy. Within a run the
  // state the engine holds for its next step is copied instead, while the file is still the same.
  protocol::InstallState LoadState() const;
  // The channel's pointer, never older than the last one seen; a newer sequence is recorded.
  protocol::ChannelPointer FetchPointer(const CancellationToken& cancel);
  // Compares the game folder with the pointer's release for the configured platform, after finishing
  // an interrupted apply; records the stamps (and the version when up to date) in the state file.
  CheckResult Check(const protocol::ChannelPointer& pointer, VerifyMode mode, const CancellationToken& cancel);
  // Downloads what the check found missing and applies it through the journal.
  void Update(const CheckResult& check, const CancellationToken& cancel);

  // Throws UpdateException "Close the game before updating." while a client of the game folder runs.
  void EnsureGameClosed() const;
  // A new downloader on the engine's client and mirror set, staging into the layout's staging folder.
  net::ObjectDownloader Downloader();
  // Deletes the staging folder; a failure is only logged.
  void CleanStaging() const;

  // bytes / 2^30 with one decimal, " GB" appended: 3 x 2^29 bytes is "1.5 GB".
  static std::string Gb(std::int64_t bytes);

 private:
  ChannelClient& Channel();
  std::filesystem::path GameFolder() const;
  void SaveState(const protocol::InstallState& state) const;
  void RecordReplay(const protocol::ApplyJournal& journal, const Applier::ReplayOutcome& outcome,
                    protocol::InstallState& state) const;

  // Which version of the state file is on disk: a rewrite (a new file renamed over it) or an edit in
  // place changes it.
  struct StateFileId {
    std::uint64_t Device = 0, Inode = 0;
    std::int64_t Size = 0, ModifiedNs = 0, ChangedNs = 0;
    bool operator==(const StateFileId&) const = default;
  };
  std::optional<StateFileId> StateFileIdentity() const;
  // The state for the next step of a run: the one the previous step kept while the file is still the
  // one it read or wrote, else read from the file. `readId` is the file's identity before the read.
  protocol::InstallState TakeState(std::optional<StateFileId>& readId);
  // Keeps the state for the next step of the run, as the file `id` holds it.
  void KeepState(protocol::InstallState state, std::optional<StateFileId> id);
  void ForgetState();
  std::filesystem::path FloorFile() const;
  std::int64_t ReadFloor() const;
  void RaiseFloor(std::int64_t seq) const;

  LauncherConfig m_config;
  InstallLayout m_layout;
  std::shared_ptr<net::HttpClient> m_http;
  Options m_options;
  net::MirrorSet m_mirrors;
  std::unique_ptr<ChannelClient> m_channel;
  std::vector<ProgressHandler> m_progress;
  std::atomic<std::int64_t> m_lastReportTicks{0};
  std::atomic<UpdatePhase> m_lastPhase{UpdatePhase::Idle};
  // The state passed from the pointer fetch through the check to the update, so that a run reads and
  // parses the state file once; dropped when a run ends.
  mutable std::mutex m_keptMutex;
  std::optional<protocol::InstallState> m_kept;
  std::optional<StateFileId> m_keptId;
};

}  // namespace orv::launcher::core::update
