#include "core/update/SelfUpdater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>

#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/Log.h"
#include "core/PathUtil.h"
#include "core/io/FileHandle.h"
#include "core/io/FileHash.h"
#include "core/io/SafeFs.h"
#include "platform/ProcessHandle.h"
#include "platform/Processes.h"

namespace orv::launcher::core::update::SelfUpdater {

namespace fs = std::filesystem;
namespace SafeFs = io::SafeFs;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// The names a swap and its undo give files beside the launcher: launcher file name + suffix.
constexpr std::string_view kNewSuffix = ".new";
constexpr std::string_view kOldSuffix = ".old";
constexpr std::string_view kFailedSuffix = ".failed";
constexpr std::string_view kStagingSuffix = ".orv-tmp";  // SafeFs's staging of a durable copy

std::string OwnId() { return Invariant::Format(static_cast<std::int64_t>(::getpid())); }

fs::path Suffixed(const fs::path& path, std::string_view suffix) {
  fs::path result = path;
  result += std::string(suffix);
  return result;
}

fs::path FolderOf(const fs::path& exe) {
  fs::path folder = exe.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

bool Exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string_view Trim(std::string_view s) {
  std::size_t first = s.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  std::size_t last = s.find_last_not_of(kWhiteSpace);
  return s.substr(first, last - first + 1);
}

// A file that some process runs must stay: on Linux it could be deleted, but a launcher waiting for
// its hand-over needs its image for the rollback. When that cannot be told, the file stays too.
bool InUse(const fs::path& path) {
  try {
    return platform::Processes::IsRunningImage(path);
  } catch (...) {
    return true;
  }
}

// Removes an ".old" left by an earlier update; false when it has to stay.
bool RemoveEarlierOld(const fs::path& old) {
  if (!Exists(old)) return true;
  if (InUse(old)) return false;
  try {
    SafeFs::DeleteIfExists(old);
    return true;
  } catch (...) {
    return false;
  }
}

void MakeExecutable(const fs::path& path) {
  if (::chmod(path.c_str(), 0755) != 0) ThrowIo(errno, "make executable", path);
}

void DeleteQuietly(const fs::path& path) {
  try {
    SafeFs::DeleteIfExists(path);
  } catch (...) {
  }
}

// After a failed rename over exe. The rename either happened completely or not at all, so exe still
// holds the previous image and `old` is only a second name for it; only when exe has gone meanwhile
// does the previous image have to move back.
void RollBack(const fs::path& exe, const fs::path& old) {
  if (Exists(exe)) {
    DeleteQuietly(old);
    return;
  }
  try {
    SafeFs::MoveReplace(old, exe);
  } catch (...) {
    Log::Error("self-update rollback failed", std::current_exception());
  }
}

bool IsLeftoverName(std::string_view name) {
  for (std::string_view suffix : {".old", ".new", ".failed", ".orv-tmp"})
    if (PathUtil::EndsWithIgnoreCase(name, suffix)) return true;
  return false;
}

}  // namespace

std::string SwapResult::ToString() const {
  return "SwapResult { Exe = " + Exe.string() + ", Old = " + Old.string() + " }";
}

// ---- started signal --------------------------------------------------------------------------------

StartedSignal::StartedSignal(int processId) {
  try {
    m_event = platform::NamedEvent::Create(StartedEventName(processId));
  } catch (const std::system_error&) {
    RethrowAsCore();
  }
}

bool StartedSignal::IsSet() const { return m_event && m_event->IsSet(); }

void StartedSignal::Dispose() { m_event.reset(); }

// ---- decisions ---------------------------------------------------------------------------------------

std::optional<protocol::LauncherRef> Target(const protocol::ChannelPointer& pointer) {
#if defined(_WIN32)
  return pointer.Launcher;
#else
  return pointer.LauncherLinux;
#endif
}

bool IsNewer(const std::optional<protocol::LauncherRef>& target, const std::optional<Version>& running) {
  if (!target || !target->Version) return false;
  std::optional<Version> published = Version::Parse(*target->Version);
  if (!published) return false;
  return !running || *running < *published;
}

bool MustUpdate(const protocol::ChannelPointer& pointer, const std::optional<Version>& running) {
  if (!pointer.MinLauncher) return false;
  std::optional<Version> minimum = Version::Parse(*pointer.MinLauncher);
  if (!minimum) return false;
  return !running || *running < *minimum;
}

bool AlreadyRunning(const protocol::LauncherRef& target, const fs::path& exe) {
  try {
    io::FileHandle file = io::FileHash::OpenSequential(exe);
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != target.Size) return false;
    return io::FileHash::Sha256(file, {}, CancellationToken()) == PathUtil::ToLowerAscii(target.Sha256.value_or(""));
  } catch (...) {
    return false;
  }
}

bool CanReplace(const fs::path& exe) {
  try {
    fs::path probe = PathUtil::Join(FolderOf(exe), ".orv-write-test-" + OwnId());
    io::FileHandle file = io::FileHandle::Open(probe, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    // Gone once closed, as a delete-on-close file would be; the folder must allow the removal too.
    bool removed = ::unlink(probe.c_str()) == 0;
    file.Close();
    return removed;
  } catch (...) {
    return false;
  }
}

bool WasRejected(const fs::path& meta, std::string_view sha256) {
  try {
    std::string text = SafeFs::ReadAllText(PathUtil::Join(meta, RejectedFile));
    std::string_view content = text;
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    return Trim(content) == PathUtil::ToLowerAscii(sha256);
  } catch (...) {
    return false;
  }
}

void Reject(const fs::path& meta, std::string_view sha256) {
  try {
    SafeFs::WriteJsonAtomic(PathUtil::Join(meta, RejectedFile), PathUtil::ToLowerAscii(sha256));
  } catch (...) {
    Log::Warn("reject launcher: " + ExceptionMessage(std::current_exception()));
  }
}

// ---- swap and undo -----------------------------------------------------------------------------------

SwapResult StageAndSwap(net::ObjectDownloader& downloader, const protocol::LauncherRef& target, const fs::path& exe,
                        const net::ObjectDownloader::ByteCallback& onBytes, const CancellationToken& token) {
  net::ObjectRef object;
  object.Sha256 = PathUtil::ToLowerAscii(target.Sha256.value_or(""));
  object.Enc = target.Enc.value_or("");
  object.Size = target.Size;
  object.Stored = target.Stored;
  const fs::path staged = downloader.Fetch(object, onBytes, token);
  return Swap(staged, exe);
}

SwapResult Swap(const fs::path& staged, const fs::path& exe) {
  const fs::path newPath = Suffixed(exe, kNewSuffix);
  SafeFs::CopyReplace(staged, newPath);
  MakeExecutable(newPath);
  // The mode change is metadata of its own: without a flush a power cut could leave a launcher that
  // cannot be started.
  SafeFs::FlushToDisk(newPath);

  fs::path old = Suffixed(exe, kOldSuffix);
  if (!RemoveEarlierOld(old)) old = Suffixed(exe, "." + OwnId() + std::string(kOldSuffix));

  // The running image gets its second name; exe keeps it until the new one replaces it in one step.
  SafeFs::LinkOrCopy(exe, old);

  try {
    SafeFs::MoveReplace(newPath, exe);
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    RollBack(exe, old);
    DeleteQuietly(newPath);
    std::rethrow_exception(failure);
  }

  DeleteQuietly(staged);
  Log::Write("INFO", "launcher swapped; old image kept at " + old.filename().string() + " until exit");
  return SwapResult{exe, old};
}

void Undo(const SwapResult& swap) {
  try {
    if (Exists(swap.Exe)) {
      // The new image stays at exe until the previous one is renamed over it.
      const fs::path failed = Suffixed(swap.Exe, kFailedSuffix);
      SafeFs::DeleteIfExists(failed);
      SafeFs::LinkOrCopy(swap.Exe, failed);
    }
    SafeFs::MoveReplace(swap.Old, swap.Exe);
    Log::Warn("self-update undone: the previous launcher is back in place");
  } catch (...) {
    Log::Error("self-update undo failed", std::current_exception());
  }
}

// ---- hand-over ---------------------------------------------------------------------------------------

platform::ChildProcess Relaunch(const fs::path& exe, const std::vector<std::string>& extra) {
  std::vector<std::string> args{std::string(UpdatedFromSwitch), OwnId()};
  args.insert(args.end(), extra.begin(), extra.end());
  platform::ChildProcess process;
  try {
    process = platform::ChildProcess::Start(exe, args, FolderOf(exe));
  } catch (const std::system_error&) {
    RethrowAsCore();
  }
  if (!process) throw InvalidOperationException(exe.string() + " did not start");
  return process;
}

bool AwaitStarted(const StartedSignal& signal, const std::function<bool()>& exited, std::chrono::milliseconds timeout,
                  const CancellationToken& token, std::chrono::milliseconds poll) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    if (Clock::now() - start >= timeout) return signal.IsSet();
    if (signal.IsSet()) return true;
    // A new copy may set the signal and exit at once: one more look decides.
    if (exited && exited()) return signal.IsSet();
    token.Sleep(poll);
  }
}

std::string StartedEventName(int processId) {
  return "Local\\OrvandelLauncher-started-" + Invariant::Format(processId);
}

std::optional<int> UpdatedFrom(const std::vector<std::string>& args) {
  auto found = std::find(args.begin(), args.end(), UpdatedFromSwitch);
  if (found == args.end() || found + 1 == args.end()) return std::nullopt;
  std::string_view value = Trim(*(found + 1));
  if (value.starts_with('+')) {
    value.remove_prefix(1);
    if (value.starts_with('-')) return std::nullopt;
  }
  return Invariant::ParseInt32(value);
}

void ReportStarted(const std::vector<std::string>& args) {
  std::optional<int> starter = UpdatedFrom(args);
  if (!starter) return;
  try {
    // An install or adoption starts a launcher this way too, and makes no event: nothing to tell.
    if (auto event = platform::NamedEvent::Open(StartedEventName(*starter))) {
      event->Set();
      event->Close();
    }
  } catch (...) {
    Log::Warn("report started: " + ExceptionMessage(std::current_exception()));
  }
}

void CleanupAfterUpdate(const std::vector<std::string>& args, const fs::path& exe) {
  if (!UpdatedFrom(args)) DeleteLeftovers(exe);
}

void FinishAfterUpdate(const std::vector<std::string>& args, const fs::path& exe, std::chrono::milliseconds wait,
                       const CancellationToken& token) {
  std::optional<int> previous = UpdatedFrom(args);
  if (!previous) return;
  try {
    std::optional<platform::ProcessHandle> process;
    try {
      process = platform::ProcessHandle::Open(*previous);
    } catch (const std::system_error&) {
      RethrowAsCore();
    }
    if (process) {
      const Clock::time_point deadline = Clock::now() + wait;
      for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left < std::chrono::milliseconds::zero()) left = std::chrono::milliseconds::zero();
        // In slices when the wait can be cancelled, so that cancelling is noticed.
        if (token.CanBeCanceled()) left = std::min(left, StartedPoll);
        if (process->WaitForExit(left)) break;
        if (token.IsCancellationRequested() || Clock::now() >= deadline) return;
      }
    }
  } catch (...) {
    Log::Warn("wait for previous launcher: " + ExceptionMessage(std::current_exception()));
  }
  if (token.IsCancellationRequested()) return;
  DeleteLeftovers(exe);
}

bool IsSwapFileName(std::string_view exeName, std::string_view name) {
  if (name.size() <= exeName.size() || !PathUtil::StartsWithIgnoreCase(name, exeName)) return false;
  std::string_view rest = name.substr(exeName.size());
  if (PathUtil::EndsWithIgnoreCase(rest, kStagingSuffix)) rest.remove_suffix(kStagingSuffix.size());
  if (PathUtil::EqualsIgnoreCase(rest, kNewSuffix) || PathUtil::EqualsIgnoreCase(rest, kOldSuffix) ||
      PathUtil::EqualsIgnoreCase(rest, kFailedSuffix))
    return true;
  // "." + process id + ".old"
  if (rest.size() < 2 + kOldSuffix.size() || rest.front() != '.' || !PathUtil::EndsWithIgnoreCase(rest, kOldSuffix))
    return false;
  const std::string_view id = rest.substr(1, rest.size() - 1 - kOldSuffix.size());
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void DeleteLeftovers(const fs::path& exe) {
  try {
    const std::string prefix = exe.filename().string() + ".";
    std::vector<fs::path> leftovers;
    for (const fs::directory_entry& entry : fs::directory_iterator(FolderOf(exe))) {
      const std::string name = entry.path().filename().string();
      if (!PathUtil::StartsWithIgnoreCase(name, prefix) || !IsLeftoverName(name)) continue;
      std::error_code ec;
      if (entry.symlink_status(ec).type() == fs::file_type::directory || ec) continue;
      leftovers.push_back(entry.path());
    }
    for (const fs::path& file : leftovers)
      if (!InUse(file)) (void)::unlink(file.c_str());
  } catch (...) {
    Log::Warn("launcher leftovers: " + ExceptionMessage(std::current_exception()));
  }
}

}  // namespace orv::launcher::core::update::SelfUpdater
