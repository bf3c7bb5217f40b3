#pragma once
// The launcher replacing its own executable: which published build to take and whether to, the swap
// of the new image into the launcher's path with its rollback, the start of the new copy with the
// hand-over switch, the started signal the new copy sets and the wait for it, the undo and the record
// of a rejected build, and the clean-up of what a swap leaves beside the executable.
//
// Nothing here shows anything to the player or keeps state between calls; the order of the steps
// belongs to the caller. `exe` is always the launcher's own path as the process read it at start:
// after a swap the running image is known to the system by another name.
//
// At every instant of Swap and Undo the launcher's path holds a complete launcher: the running image is
// linked (or copied) aside and the replacement is renamed over the path in one step.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Cancellation.h"
#include "core/Version.h"
#include "core/net/ObjectDownloader.h"
#include "core/protocol/ChannelPointer.h"
#include "core/protocol/LauncherRef.h"
#include "platform/ChildProcess.h"
#include "platform/NamedEvent.h"

namespace orv::launcher::core::update::SelfUpdater {

// The hand-over switch: "--updated-from" and, as the next argument, the starting launcher's process id.
inline constexpr std::string_view UpdatedFromSwitch = "--updated-from";
// The rejection file in the install's meta folder.
inline constexpr std::string_view RejectedFile = "launcher-rejected.txt";
// How long the starting launcher gives the new copy to report in.
inline constexpr std::chrono::milliseconds HandOverTimeout = std::chrono::seconds(90);
// How often AwaitStarted looks at the signal.
inline constexpr std::chrono::milliseconds StartedPoll = std::chrono::milliseconds(100);
// How long a new launcher waits for the one that started it to exit before clearing the leftovers.
inline constexpr std::chrono::milliseconds PreviousLauncherWait = std::chrono::seconds(120);

// Where a swap put things: `Exe` (the launcher path) now holds the new image, `Old` the previous one.
struct SwapResult {
  std::filesystem::path Exe;
  std::filesystem::path Old;

  // "SwapResult { Exe = ..., Old = ... }"
  std::string ToString() const;
  bool operator==(const SwapResult&) const = default;
};

// The started signal of one launcher process: a session-wide manual-reset event that the new copy
// sets when its window is up. Created not set; an event that already exists under the name is
// opened with its state. It disappears when its last handle closes.
class StartedSignal {
 public:
  // Throws IoException when the event cannot be created.
  explicit StartedSignal(int processId);
  StartedSignal(StartedSignal&&) noexcept = default;
  StartedSignal& operator=(StartedSignal&&) noexcept = default;
  ~StartedSignal() = default;

  // Whether the event is set, without waiting; false once disposed.
  bool IsSet() const;
  void Dispose();

 private:
  std::optional<platform::NamedEvent> m_event;
};

// The build the pointer publishes for this platform: `launcherLinux` on Linux, `launcher` on Windows.
// A launcher never takes another platform's build.
std::optional<protocol::LauncherRef> Target(const protocol::ChannelPointer& pointer);

// False when there is no build or its version does not parse; else true when the running version is
// unknown or lower.
bool IsNewer(const std::optional<protocol::LauncherRef>& target, const std::optional<Version>& running);

// False when the pointer's minLauncher is absent or does not parse; else true when the running
// version is unknown or lower.
bool MustUpdate(const protocol::ChannelPointer& pointer, const std::optional<Version>& running);

// True when the file at `exe` has the build's size and SHA-256 (compared ignoring the published
// hash's case). The length is compared before anything is hashed. Every failure gives false.
bool AlreadyRunning(const protocol::LauncherRef& target, const std::filesystem::path& exe);

// True when the folder of `exe` lets this process create and delete a file: the probe
// ".orv-write-test-<pid>", which is removed at once. Every failure gives false.
bool CanReplace(const std::filesystem::path& exe);

// True when meta/launcher-rejected.txt, trimmed, is `sha256` in lower case. Every failure gives false.
bool WasRejected(const std::filesystem::path& meta, std::string_view sha256);

// Writes `sha256` in lower case to meta/launcher-rejected.txt (replacing the build rejected before).
// Never throws: a failure is logged as WARN "reject launcher: <message>".
void Reject(const std::filesystem::path& meta, std::string_view sha256);

// Downloads the build through `downloader` (requested and checked under its hash in lower case;
// `onBytes` receives the downloader's byte deltas on its threads) and swaps it in (Swap). Download
// failures (UpdateException, cancellation) and swap failures propagate.
SwapResult StageAndSwap(net::ObjectDownloader& downloader, const protocol::LauncherRef& target,
                        const std::filesystem::path& exe, const net::ObjectDownloader::ByteCallback& onBytes,
                        const CancellationToken& token);

// Puts the staged file into the launcher path. Steps: a durable, executable copy at exe + ".new"; the
// running image kept aside at exe + ".old" (exe + ".<pid>.old" when an earlier ".old" cannot be
// removed, or is the image of a running process); the new image renamed over exe; the staged file
// removed. When the rename fails the previous state is restored and the failure rethrown; a copy at
// ".new" left by an earlier failure is removed by DeleteLeftovers.
SwapResult Swap(const std::filesystem::path& staged, const std::filesystem::path& exe);

// Starts `exe` without a shell in its own folder, with "--updated-from", this process's id and then
// `extra`. Start failures propagate (IoException); an empty process throws InvalidOperationException
// "<exe> did not start".
platform::ChildProcess Relaunch(const std::filesystem::path& exe, const std::vector<std::string>& extra = {});

// Waits for the new copy to report in: true as soon as the signal is set; false when `timeout` has
// passed or `exited` says the new process has ended, each after a last look at the signal. Looks
// every `poll`; cancelling `token` ends the wait with OperationCanceledException.
bool AwaitStarted(const StartedSignal& signal, const std::function<bool()>& exited, std::chrono::milliseconds timeout,
                  const CancellationToken& token, std::chrono::milliseconds poll = StartedPoll);

// Puts the previous image back: the new one is kept at Exe + ".failed" (replacing an earlier one) and
// Old is renamed over Exe. Never throws: a failure is logged as ERROR "self-update undo failed" and
// ends the undo. The caller ends the new process first.
void Undo(const SwapResult& swap);

// "Local\OrvandelLauncher-started-<pid>".
std::string StartedEventName(int processId);

// The process id after the first "--updated-from" (a 32-bit integer, optionally signed, white space
// around it allowed); none when the switch is absent, last, or followed by anything else.
std::optional<int> UpdatedFrom(const std::vector<std::string>& args);

// In a launcher started with "--updated-from": sets the started signal of the launcher named there,
// when it made one. Never throws: a failure is logged as WARN "report started: <message>".
void ReportStarted(const std::vector<std::string>& args);

// Without "--updated-from": DeleteLeftovers(exe). With it, nothing (FinishAfterUpdate clears them once
// the previous launcher has gone).
void CleanupAfterUpdate(const std::vector<std::string>& args, const std::filesystem::path& exe);

// With "--updated-from": waits up to `wait` for the process named there to exit, then
// DeleteLeftovers(exe); when the wait runs out (or `token` is cancelled) nothing is deleted. A failure
// to wait is logged as WARN "wait for previous launcher: <message>" and the leftovers are still
// cleared. Without the switch it returns at once. Never throws.
void FinishAfterUpdate(const std::vector<std::string>& args, const std::filesystem::path& exe,
                       std::chrono::milliseconds wait = PreviousLauncherWait, const CancellationToken& token = {});

// True when `name` is one that Swap or Undo gives a file beside a launcher whose file name is `exeName`:
// exeName + ".new", ".old", "." + a process id + ".old" or ".failed", each also + ".orv-tmp" (the staging
// file of its durable copy); compared ignoring ASCII case. Nothing else matches.
bool IsSwapFileName(std::string_view exeName, std::string_view name);

// Deletes the files beside `exe` named exe's file name + "." + anything that end, ignoring ASCII case,
// in ".old", ".new", ".failed" or ".orv-tmp", except a file that a running process has as its image
// (Linux lets a running image be deleted; a hand-over still in progress needs it for its rollback).
// A file that cannot be deleted is skipped; a failure to list the folder is logged as WARN
// "launcher leftovers: <message>". Never throws.
void DeleteLeftovers(const std::filesystem::path& exe);

}  // namespace orv::launcher::core::update::SelfUpdater
