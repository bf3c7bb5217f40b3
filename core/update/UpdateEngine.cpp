/*
 * Drives an update run in three steps, called in this order: FetchPointer asks the channel for the
 * newest pointer, Check compares the game folder with that release after finishing any journalled
 * apply, and Update downloads what is missing and applies it through a new journal. The install
 * state passes between the steps in memory, tied to the identity of the state file, so a file
 * changed in between is read again. A separate floor file holds the highest accepted sequence, and
 * loading a state takes the larger of the two numbers. Progress from all three steps goes through
 * one throttle.
 */
#include "core/update/UpdateEngine.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "core/Errors.h"
#include "core/GameProcess.h"
#include "core/Invariant.h"
#include "core/Log.h"
#include "core/PathUtil.h"
#include "core/Platform.h"
#include "core/Saturating.h"
#include "core/io/FileStat.h"
#include "core/io/SafeFs.h"
#include "core/protocol/ProtocolJson.h"
#include "core/update/Applier.h"
#include "core/update/Executables.h"
#include "core/update/RateMeter.h"
#include "core/update/UpdateException.h"
#include "core/update/Verifier.h"

namespace orv::launcher::core::update {

namespace fs = std::filesystem;
using PathSet = std::set<std::string, PathUtil::LessIgnoreCase>;

namespace {

const char* ModeName(VerifyMode mode) { return mode == VerifyMode::Full ? "Full" : "Fast"; }

// The mount point of the file system holding `path` (the volume the free space belongs to).
std::string VolumeOf(const fs::path& path) {
  // The path need not exist yet, so the search first climbs to the nearest ancestor that does,
  // then on while the parent is on the same device. With /home on a volume of its own, a missing
  // /home/user/games gives /home/user, then /home, and stops there because / has another device.
  fs::path p = PathUtil::FullPath(path);
  struct stat st {};
  while (::stat(p.c_str(), &st) != 0 && p.has_relative_path()) p = p.parent_path();
  const dev_t device = st.st_dev;
  while (p.has_relative_path()) {
    struct stat up {};
    if (::stat(p.parent_path().c_str(), &up) != 0 || up.st_dev != device) break;
    p = p.parent_path();
  }
  return p.string();
}

// The text of the file at `path`, none when there is no file there (a folder counts as none). Every
// other failure to read it propagates: the caller must not take it for an absent file.
std::optional<std::string> ReadIfPresent(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a parent in the path is a plain file, so nothing can exist below it
    // either.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    ThrowIo(errno, "read", path);
  }
  if (S_ISDIR(st.st_mode)) return std::nullopt;
  return io::SafeFs::ReadAllText(path);
}

}  // namespace

UpdateEngine::UpdateEngine(LauncherConfig config, InstallLayout layout, std::shared_ptr<net::HttpClient> http)
    : UpdateEngine(std::move(config), std::move(layout), std::move(http), Options{}) {}

// The mirror set is built from m_config, not from the parameter, which has been moved from by
// then. This relies on m_config being declared before m_mirrors, since members are initialised in
// declaration order.
UpdateEngine::UpdateEngine(LauncherConfig config, InstallLayout layout, std::shared_ptr<net::HttpClient> http,
                           Options options)
    : m_config(std::move(config)),
      m_layout(std::move(layout)),
      m_http(std::move(http)),
      m_options(std::move(options)),
      m_mirrors(m_config.Mirrors) {}

void UpdateEngine::AddProgressHandler(ProgressHandler handler) { m_progress.push_back(std::move(handler)); }

// Callable from several threads at once: the throttle uses atomics alone, and the handlers run
// without a lock. Within one phase, calls at 0, 40 and 110 ms send the first and the third,
// because 40 is below the interval of 100.
void UpdateEngine::Report(UpdatePhase phase, std::int64_t done, std::int64_t total, double bytesPerSecond) {
  const auto time = m_options.Now ? m_options.Now() : std::chrono::steady_clock::now();
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  // The test on total keeps a report of 0 of 0, used where a step starts with no known amount,
  // from counting as complete.
  const bool forced = phase != m_lastPhase.load() || (total > 0 && done >= total);
  std::int64_t last = m_lastReportTicks.load();
  if (!forced) {
    if (now - last < std::chrono::nanoseconds(ReportInterval).count()) return;
    if (!m_lastReportTicks.compare_exchange_strong(last, now)) return;  // another thread reported meanwhile
  }
  // Forced reports skip the exchange above, so the time is stored here for them too; otherwise an
  // ordinary report could follow at once.
  m_lastReportTicks.exchange(now);
  m_lastPhase.store(phase);
  if (m_progress.empty()) return;
  UpdateProgress progress;
  progress.Phase = phase;
  progress.Done = done;
  progress.Total = total;
  progress.BytesPerSecond = bytesPerSecond;
  for (const auto& handler : m_progress) handler(progress);
}

fs::path UpdateEngine::FloorFile() const { return PathUtil::Join(m_layout.Meta(), FloorFileName); }

std::int64_t UpdateEngine::ReadFloor() const {
  const auto text = ReadIfPresent(FloorFile());
  // No floor file means that no sequence has been recorded yet, and 0 lets the state's own LastSeq
  // decide.
  if (!text) return 0;
  const auto value = Invariant::ParseInt64(*text);
  if (!value || *value < 0) {
    Log::Warn(std::string("unreadable ") + FloorFileName + ": not a sequence number");
    return 0;
  }
  return *value;
}

// Moves the floor upwards only: a lower or equal sequence writes nothing.
void UpdateEngine::RaiseFloor(std::int64_t seq) const {
  if (ReadFloor() < seq) io::SafeFs::WriteJsonAtomic(FloorFile(), Invariant::Format(seq));
}

// None when there is no regular file to identify, which makes the callers read instead of reusing
// a kept state. The change time is compared as well as the modification time, because a program
// can set the latter back after an edit.
std::optional<UpdateEngine::StateFileId> UpdateEngine::StateFileIdentity() const {
  struct stat st {};
  if (::stat(m_layout.State().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return StateFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

protocol::InstallState UpdateEngine::TakeState(std::optional<StateFileId>& readId) {
  // Taken before the read, so a file replaced during the read no longer matches this identity at
  // the next step and is read again.
  readId = StateFileIdentity();
  {
    std::lock_guard lock(m_keptMutex);
    // The kept state is removed whether or not it still matches, so a step that fails later leaves
    // no half-used state behind; the next one starts from the file. The lock ends with this block
    // because LoadState takes the same non-recursive mutex.
    auto kept = std::exchange(m_kept, std::nullopt);
    if (kept && readId && m_keptId == readId) {
      kept->LastSeq = std::max(kept->LastSeq, ReadFloor());
      return std::move(*kept);
    }
  }
  return LoadState();
}

// A state kept without an identity is never handed out again, since both readers require one that
// matches the file.
void UpdateEngine::KeepState(protocol::InstallState state, std::optional<StateFileId> id) {
  std::lock_guard lock(m_keptMutex);
  m_kept = std::move(state);
  m_keptId = id;
}

void UpdateEngine::ForgetState() {
  std::lock_guard lock(m_keptMutex);
  m_kept.reset();
  m_keptId.reset();
}

protocol::InstallState UpdateEngine::LoadState() const {
  {
    std::lock_guard lock(m_keptMutex);
    // Copies the kept state rather than taking it, so a caller that only looks does not cost the
    // next step of the run its state.
    if (m_kept && m_keptId && StateFileIdentity() == m_keptId) {
      protocol::InstallState copy = *m_kept;
      copy.LastSeq = std::max(copy.LastSeq, ReadFloor());
      return copy;
    }
  }
  protocol::InstallState state;
  if (const auto text = ReadIfPresent(m_layout.State())) {
    try {
      // Damaged JSON leaves the default state in place: no version and no recorded files, so a
      // check has no stamps to trust and hashes the files it finds at the right size.
      if (auto read = protocol::ProtocolJson::Read<protocol::InstallState>(*text)) state = std::move(*read);
    } catch (const JsonException& e) {
      Log::Warn("unreadable " + m_layout.State().filename().string() + ": " + e.what());
    }
  }
  // The other methods dereference Files without a test, so each loaded state must have a map, even
  // an empty one.
  if (!state.Files) state.Files = protocol::InstallState::FileMap();
  // A damaged or replaced state file must not let an older release back in.
  state.LastSeq = std::max(state.LastSeq, ReadFloor());
  return state;
}

void UpdateEngine::SaveState(const protocol::InstallState& state) const {
  // The floor goes first: if the process stops between the two writes, the state file still has
  // the old LastSeq, but the next load raises it to the floor.
  RaiseFloor(state.LastSeq);
  io::SafeFs::WriteJsonAtomic(m_layout.State(), protocol::ProtocolJson::Write(state));
}

ChannelClient& UpdateEngine::Channel() {
  // Created on first use and then kept, so the pointer and the manifest are fetched through the
  // same client object.
  if (!m_channel)
    m_channel = std::make_unique<ChannelClient>(m_http, m_config, m_mirrors, m_options.ChannelAttemptLimit,
                                                m_options.ChannelPassPause);
  return *m_channel;
}

fs::path UpdateEngine::GameFolder() const { return PathUtil::Join(m_layout.Root(), m_layout.GameFolderName()); }

void UpdateEngine::EnsureGameClosed() const {
  if (GameProcess::IsRunning(GameFolder())) throw UpdateException("Close the game before updating.");
}

net::ObjectDownloader UpdateEngine::Downloader() {
  return net::ObjectDownloader(*m_http, m_mirrors, m_layout.Staging(), m_options.StallTimeout, m_options.BackoffBase);
}

void UpdateEngine::CleanStaging() const {
  // Cleanup comes after the update has been recorded, so a failure here must not turn a finished
  // update into a failed one.
  try {
    io::SafeFs::DeleteTree(m_layout.Staging());
  } catch (const std::exception& e) {
    Log::Warn(std::string("staging cleanup: ") + e.what());
  }
}

std::string UpdateEngine::Gb(std::int64_t bytes) {
  return Invariant::FormatFixed(static_cast<double>(bytes) / 1073741824.0, 1) + " GB";
}

protocol::ChannelPointer UpdateEngine::FetchPointer(const CancellationToken& cancel) {
  Report(UpdatePhase::Checking, 0, 0, 0);
  std::optional<StateFileId> id;
  auto state = TakeState(id);
  // The last sequence seen is passed along as the lower limit for the answer. If this throws, the
  // state taken above is dropped and the next call reads the file.
  auto pointer = Channel().GetPointer(state.LastSeq, cancel);
  if (state.LastSeq < pointer.Seq) {
    state.LastSeq = pointer.Seq;
    SaveState(state);
    // The save has just replaced the file, so the identity taken before it would no longer match
    // and the kept state would go unused.
    id = StateFileIdentity();
  }
  KeepState(std::move(state), id);
  return pointer;
}

// The journal may be of an earlier release than the one now checked: what its replay put in place is
// recorded like any installed file, so that the obsolete rule removes what this release no longer
// lists, and what it deleted is no longer recorded.
void UpdateEngine::RecordReplay(const protocol::ApplyJournal& journal, const Applier::ReplayOutcome& outcome,
                                protocol::InstallState& state) const {
  // Deletes are handled before moves. The state's map ignores letter case, so when the journal
  // deletes an old spelling and fills the new one, the reverse order would erase the entry just
  // recorded.
  const PathSet notDeleted(outcome.NotDeleted.begin(), outcome.NotDeleted.end());
  if (journal.Deletes)
    for (const auto& path : *journal.Deletes)
      if (!notDeleted.count(path)) state.Files->erase(path);
  const PathSet unfilled(outcome.Unfilled.begin(), outcome.Unfilled.end());
  const fs::path game = GameFolder();
  if (journal.Moves)
    for (const auto& move : *journal.Moves) {
      if (unfilled.count(move.Path.value_or(""))) continue;
      const auto present = io::StatRegularFile(io::SafeFs::ResolveUnder(game, move.Path));
      if (!present) continue;
      // The erase is also needed because emplace leaves an existing entry unchanged, which would
      // keep the old stamp.
      state.Files->erase(*move.Path);  // the journal's spelling of the path is the one on disk now
      state.Files->emplace(*move.Path, protocol::FileStamp{present->Size, present->MtimeTicks, move.Sha256});
    }
}

CheckResult UpdateEngine::Check(const protocol::ChannelPointer& pointer, VerifyMode mode,
                                const CancellationToken& cancel) {
  // Nothing is returned when the pointer names no release for the configured platform, which the
  // player gets to read as a plain message.
  auto game = Platform::Game(pointer, m_config.TargetPlatform);
  if (!game)
    throw UpdateException("Orvandel for " + ToString(m_config.TargetPlatform) +
                          " is not available yet. Please check the website for news.");
  auto [manifest, manifestSha256] = Channel().GetManifest(*game, cancel);
  std::optional<StateFileId> readId;
  auto state = TakeState(readId);

  auto journal = io::SafeFs::ReadJson(m_layout.Journal(), protocol::ProtocolJson::Read<protocol::ApplyJournal>);
  if (journal) {
    Log::Warn("resuming interrupted apply of " + journal->Version.value_or(""));
    // Throws before anything is replayed while the game runs; the journal stays on disk, and the
    // next check picks it up.
    EnsureGameClosed();
    auto downloader = Downloader();
    const auto outcome = Applier::Replay(
        m_layout, *journal, [&](const std::string& sha) { return downloader.StagedPath(sha); }, nullptr);
    RecordReplay(*journal, outcome, state);
    io::SafeFs::DeleteIfExists(m_layout.Journal());
    // Full mode makes the verifier ignore the recorded stamps and hash each file of the right
    // size, so the outcome of the replay is judged by content.
    mode = VerifyMode::Full;
  }

  Report(UpdatePhase::Verifying, 0, 0, 0);
  const auto started = std::chrono::steady_clock::now();
  auto result = Verifier::Run(
      GameFolder(), manifest, state, mode,
      [this](std::int64_t done, std::int64_t total) { Report(UpdatePhase::Verifying, done, total, 0); }, cancel);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::size_t fileCount = manifest.Files ? manifest.Files->size() : 0;
  Log::Write("INFO", std::string("verify ") + ModeName(mode) + ": " + Invariant::Format(fileCount) + " files, " +
                         Invariant::Format(result.Missing.size()) + " to fetch, hashed " +
                         Invariant::Format(result.BytesHashed / 1048576) + " MB in " +
                         Invariant::FormatFixed(seconds, 1) + "s");

  // Two sets, one ignoring letter case and one exact. If the state records Data/A.pak and the
  // manifest lists data/a.pak, the path is found in the first but not in the second: respelled,
  // not obsolete. A path in neither is obsolete.
  PathSet paths;
  std::set<std::string> exactPaths;
  if (manifest.Files)
    for (const auto& file : *manifest.Files) {
      paths.insert(file.Path.value_or(""));
      exactPaths.insert(file.Path.value_or(""));
    }
  std::vector<std::pair<std::string, protocol::FileStamp>> obsolete, respelled;
  for (const auto& [path, stamp] : *state.Files) {
    if (!paths.count(path)) obsolete.emplace_back(path, stamp);
    // A path whose letter case changed is not obsolete, but on a file system that tells case apart the
    // old spelling is a file of its own. While the new spelling is not in place its entry stays, so
    // that the update removes the old spelling.
    else if (!exactPaths.count(path) && !result.Good.count(path)) respelled.emplace_back(path, stamp);
  }
  // Copied before the result is moved into the check below. Files that are missing or failed
  // verification lose their entries here, while obsolete and respelled ones are put back so that
  // their old copies can still be found and deleted.
  state.Files = result.Good;
  for (const auto& [path, stamp] : obsolete) (*state.Files)[path] = stamp;
  for (const auto& [path, stamp] : respelled) (*state.Files)[path] = stamp;

  CheckResult check{pointer, std::move(manifest), std::move(manifestSha256), std::move(result), {}};
  for (const auto& entry : obsolete) check.Obsolete.push_back(entry.first);
  // Version and manifest hash change only when nothing is left to do; until then the state goes on
  // naming the release installed before.
  if (check.UpToDate()) {
    state.Version = check.Manifest.Version;
    state.ManifestSha256 = check.ManifestSha256;
    MarkExecutables(GameFolder(), check.Manifest);
  }
  // Recorded even if the update never follows, so from here on an older pointer is below the
  // limit.
  state.LastSeq = std::max(state.LastSeq, pointer.Seq);
  SaveState(state);
  // An install that is up to date ends the run; otherwise the update takes the state from here.
  if (check.UpToDate()) ForgetState();
  else KeepState(std::move(state), StateFileIdentity());
  return check;
}

void UpdateEngine::Update(const CheckResult& check, const CancellationToken& cancel) {
  std::optional<StateFileId> readId;
  // Nothing is kept again at the end of this method, so after an update LoadState reads the file.
  auto state = TakeState(readId);

  std::vector<net::ObjectRef> objects;
  std::set<std::string> hashes;
  // Files with equal content share one object: two missing files with the same hash give one
  // download here but two moves in the journal.
  for (const auto& file : check.Verify.Missing)
    if (hashes.insert(file.Sha256.value_or("")).second) objects.push_back(net::ObjectRef::Of(file));
  auto downloader = Downloader();
  std::int64_t total = 0;
  for (const auto& object : objects) total = Saturating::Add(total, object.Stored);

  // What the staging folder already holds counts as downloaded.
  std::vector<net::ObjectRef> pending;
  std::int64_t held = 0;
  const auto staged = downloader.StagingFiles();
  for (const auto& object : objects) {
    // A complete object counts with its stored size, a partial one with the size of its .part
    // file, capped at the stored size. With 10 MB stored and a part of 4 MB, progress starts 4 MB
    // further on.
    if (staged.count(object.Sha256)) {
      held = Saturating::Add(held, object.Stored);
    } else {
      pending.push_back(object);
      const auto part = staged.find(object.Sha256 + ".part");
      if (part != staged.end()) held = Saturating::Add(held, std::min(object.Stored, part->second));
    }
  }
  // Room for the decoded output of every pending object, the parts of the downloads in flight, and a
  // margin.
  auto largest = pending;
  std::stable_sort(largest.begin(), largest.end(),
                   [](const net::ObjectRef& a, const net::ObjectRef& b) { return a.Stored > b.Stored; });
  // Stored is the size as downloaded, Size the decoded one. If two downloads ran at once, pending
  // objects of 100, 40 and 10 MB stored and 300, 50 and 20 MB decoded would need 512 + 140 + 370 =
  // 1022 MB. Partly fetched objects count in full, and the additions saturate, so huge sizes
  // cannot wrap round to a small need.
  std::int64_t need = DiskMargin;
  for (std::size_t i = 0; i < largest.size() && i < static_cast<std::size_t>(net::ObjectDownloader::Parallelism); ++i)
    need = Saturating::Add(need, largest[i].Stored);
  for (const auto& object : pending) need = Saturating::Add(need, object.Size);
  const std::int64_t free =
      m_options.FreeBytes ? m_options.FreeBytes(m_layout.Root()) : io::SafeFs::FreeBytes(m_layout.Root());
  if (free < need)
    throw UpdateException("Not enough disk space: " + Gb(need) + " needed, " + Gb(free) + " free on " +
                          VolumeOf(m_layout.Root()) + ".");

  RateMeter meter;
  Report(UpdatePhase::Downloading, held, total, 0);
  std::atomic<std::int64_t> done{held};
  downloader.FetchAll(
      objects,
      [&](std::int64_t bytes) {
        // fetch_add returns the count before the addition, so adding the bytes again gives this
        // call's own running total without a second read that another thread could have changed.
        const std::int64_t now = done.fetch_add(bytes) + bytes;
        meter.Add(bytes);
        Report(UpdatePhase::Downloading, now, total, meter.BytesPerSecond());
      },
      nullptr, cancel);

  // The game may have been started during the download, so this is tested right before the folder
  // is touched. What has been staged remains and counts as held next time.
  EnsureGameClosed();
  Report(UpdatePhase::Applying, 0, 1, 0);

  protocol::ApplyJournal journal;
  journal.Version = check.Manifest.Version;
  journal.ManifestSha256 = check.ManifestSha256;
  journal.Moves = std::vector<protocol::JournalMove>();
  for (const auto& file : check.Verify.Missing) journal.Moves->push_back({file.Sha256, file.Path});
  PathSet manifestPaths;
  if (check.Manifest.Files)
    for (const auto& file : *check.Manifest.Files) manifestPaths.insert(file.Path.value_or(""));
  journal.Deletes = std::vector<std::string>();
  for (const auto& path : check.Obsolete)
    if (!manifestPaths.count(path)) journal.Deletes->push_back(path);
  // The old spelling of a path whose letter case changed goes once the new one is in place (the
  // replay keeps it where both spellings name one file).
  std::set<std::string> exactPaths;
  if (check.Manifest.Files)
    for (const auto& file : *check.Manifest.Files) exactPaths.insert(file.Path.value_or(""));
  std::set<std::string> deleted(journal.Deletes->begin(), journal.Deletes->end());
  for (const auto& file : check.Verify.Missing) {
    // The lookup ignores letter case, so it returns the entry under the spelling on record. If
    // that is Data/A.pak and the manifest has only data/a.pak, the old spelling joins the deletes,
    // once, thanks to the deleted set.
    const auto recorded = state.Files->find(file.Path.value_or(""));
    if (recorded != state.Files->end() && !exactPaths.count(recorded->first) && deleted.insert(recorded->first).second)
      journal.Deletes->push_back(recorded->first);
  }

  const auto outcome = Applier::Apply(
      m_layout, journal, [&](const std::string& sha) { return downloader.StagedPath(sha); },
      [this](std::int32_t step, std::int32_t steps) { Report(UpdatePhase::Applying, step, steps, 0); });

  // An obsolete file whose delete failed keeps its entry, so the next check finds it obsolete again.
  const PathSet notDeleted(outcome.NotDeleted.begin(), outcome.NotDeleted.end());
  // As in RecordReplay, this must come before the new stamps are added, or deleting an old
  // spelling would remove the entry of the new one.
  for (const auto& path : *journal.Deletes)
    if (!notDeleted.count(path)) state.Files->erase(path);
  // Stamp the new files as put in place, under the manifest's spelling; a target the apply could not
  // fill counts as absent, so it is never recorded as intact, and the journal stays for the next check.
  const PathSet unfilled(outcome.Unfilled.begin(), outcome.Unfilled.end());
  const fs::path game = GameFolder();
  for (const auto& file : check.Verify.Missing) {
    const auto present = io::StatRegularFile(io::SafeFs::ResolveUnder(game, file.Path));
    // The changes so far are in the local state only, so throwing here leaves the recorded version
    // as it was.
    if (unfilled.count(*file.Path) || !present)
      throw IoException(IoErrorKind::FileNotFound, "update: " + *file.Path + " was not put in place");
    state.Files->erase(*file.Path);
    state.Files->emplace(*file.Path, protocol::FileStamp{present->Size, present->MtimeTicks, file.Sha256});
  }
  MarkExecutables(game, check.Manifest);
  state.Version = check.Manifest.Version;
  state.ManifestSha256 = check.ManifestSha256;
  state.LastSeq = std::max(state.LastSeq, check.Pointer.Seq);
  // Finish receives the state in place of SaveState, so the floor is raised here first, in the
  // same order.
  RaiseFloor(state.LastSeq);
  Applier::Finish(m_layout, state);
  // Only after Finish: until then a replay of the journal may still need the staged objects.
  CleanStaging();
  Log::Write("INFO", "updated to " + check.Manifest.Version.value_or("") + ": " +
                         Invariant::Format(journal.Moves->size()) + " files, " +
                         Invariant::Format(journal.Deletes->size()) + " removed");
  Report(UpdatePhase::Ready, 1, 1, 0);
}

}  // namespace orv::launcher::core::update
