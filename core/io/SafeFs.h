#pragma once
// File operations that leave no half-written file behind when the process dies at any moment, and that
// ride out short-lived access failures (a virus scanner or indexer holding a file, a game still closing)
// by retrying after growing waits. Every other part of the launcher changes files through these.
//
// Replacing moves are rename(2), followed by an fsync of the destination's folder so the new name
// survives a power cut; across file systems the file is copied into a synced sibling first and renamed
// over the destination, so the destination is never half-written either. Failures are IoException with
// the kind the retry rule reads (see IsTransient).
//
// JSON documents travel as text: WriteJsonAtomic takes the serialised document and ReadJson takes a
// parse function from text to an optional record. Each record family already has its own writer and
// strict reader (the protocol records' ProtocolJson::Write/Read, the launch options, the feed cache),
// with its own options, depth limit and number checks; passing text keeps these operations free of any
// one family's JSON model, and lets `ReadJson(path, ProtocolJson::Read<InstallState>)` work as is.
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace orv::launcher::core::io::SafeFs {

// The waits between attempts of Retry, in milliseconds, by retry number; its length is the most
// retries (so at most 9 runs, 11,900 ms of waiting in all).
inline constexpr int Delays[] = {50, 100, 250, 500, 1000, 2000, 3000, 5000};
inline constexpr int MaxRetries = static_cast<int>(std::size(Delays));

// Runs `action`, and again after the next wait of Delays while it fails with an error IsTransient
// accepts. The last error, or the first that is not transient, propagates unchanged. The waits are
// plain sleeps on the calling thread.
void Retry(const std::function<void()>& action);

// True for an error worth retrying: an IoException of the kind access denied or other (locks, sharing
// and every I/O failure without a kind of its own). Not for file not found, folder not found, path too
// long or disk full, nor for anything that is not an I/O error (arguments, cancellation, ...).
// std::filesystem_error and std::system_error of the system's error codes are judged by the kind their
// errno maps to (IoKindFromErrno).
bool IsTransient(std::exception_ptr error);

// True when `error` reports a full disk (ENOSPC or EDQUOT), which is never retried.
bool IsDiskFull(std::exception_ptr error);

// Replaces `destination` by `source`, creating the destination's folder first (every folder created
// by these operations is made durable in its parent). An existing
// destination is made writable for its owner before it is replaced.
void MoveReplace(const std::filesystem::path& source, const std::filesystem::path& destination);
// MoveReplace without flushing the destination's folder, for many moves into few folders: the caller
// flushes each destination folder once (FlushFolder) before anything records the moves as done. With
// `createdIn`, the folders it creates are not made durable in their parents either: it adds those
// parents to `createdIn` for the caller to flush as well.
void MoveReplaceUnflushed(const std::filesystem::path& source, const std::filesystem::path& destination,
                          std::vector<std::filesystem::path>* createdIn = nullptr);

// Makes `destination` a durable copy of `source` (permission bits included) through the sibling
// destination + ".orv-tmp", which is flushed to disk before it is moved over the destination. A
// leftover staging file from a failed run is overwritten by the next one.
void CopyReplace(const std::filesystem::path& source, const std::filesystem::path& destination);

// Gives `destination` the content of `source` and leaves `source` where it is, never replacing a file
// already at `destination` (that fails, and is retried like any other transient error). A second name
// for the same file (a hard link) where the file system allows one and both names lie on it, else a
// durable copy through destination + ".orv-tmp". This is how a running executable is kept aside on Linux: its path keeps
// the complete file throughout, where moving it away would leave the path empty for a moment.
void LinkOrCopy(const std::filesystem::path& source, const std::filesystem::path& destination);

// Writes the file's buffers through to the disk.
void FlushToDisk(const std::filesystem::path& path);

// Makes the entries of the folder durable (names created, renamed or removed in it), where the file
// system can sync a folder. The operations here that create folders and move files do this
// themselves; a caller that deletes a file it has recorded as gone does it after the deletes.
void FlushFolder(const std::filesystem::path& folder);

// FlushFolder of each distinct folder of `folders`, several at once; the first failure propagates
// once the flushes under way have ended.
void FlushFolders(const std::vector<std::filesystem::path>& folders);

// Removes the file at `path` when there is one (a symbolic link is removed, never its target); true
// when it removed one. A folder at `path` is left alone.
bool DeleteIfExists(const std::filesystem::path& path);

// Removes what is at `path`, not retried: a folder with everything in it, or a file. Symbolic links,
// inside or given as `path`, are removed as links and never followed. Nothing there is no failure.
// An entry that cannot be removed does not stop the rest: everything else goes, then the first
// failure is thrown.
void DeleteTree(const std::filesystem::path& path);

// The full path of the file that the manifest or journal path `relative` names under `root`. Throws
// InvalidDataException "illegal path '<relative>'" for a missing, empty or blank path, one holding
// ":" or a NUL character, one starting with "/" or "\", and one with an empty piece (separators in a
// row, a trailing one), a piece "." or "..", or a piece ending in a space or a dot. Both "/" and "\"
// separate pieces. A result outside the root throws "path escapes root '<relative>'".
std::filesystem::path ResolveUnder(const std::filesystem::path& root, const std::optional<std::string>& relative);
// For many paths under one root: the pieces of `relative`, checked as ResolveUnder checks them (with
// its exceptions), joined with "/"; and the root's full path with one trailing "/". The two joined are
// the path ResolveUnder gives, with the root normalised once.
std::string CheckedRelative(const std::optional<std::string>& relative);
// The same into `joined`, whose storage is reused from one path to the next.
void CheckedRelative(const std::optional<std::string>& relative, std::string& joined);
std::string RootPrefix(const std::filesystem::path& root);

// Bytes available to the current user on the file system holding `path` (or its nearest existing
// ancestor); INT64_MAX when that cannot be determined.
std::int64_t FreeBytes(const std::filesystem::path& path);

// The whole content of the regular file at `path`, not retried. Anything else there (a folder, a
// FIFO) is refused with IoException, as is a failure to read.
std::string ReadAllText(const std::filesystem::path& path);
// The same for a file that may hold at most `maxSize` bytes: none when it is larger, told from its
// length before any read or from what it grew to while being read (never more than maxSize + 1 bytes).
std::optional<std::string> ReadAllText(const std::filesystem::path& path, std::uintmax_t maxSize);

// Replaces the file at `path` by `document` (UTF-8, no byte-order mark) through path + ".tmp", which
// is written through to the disk before it is moved over the path: the file holds either its previous
// content or all of the new one. Whatever is at path + ".tmp" is removed first (a link there is never
// followed). Creates missing folders; every error propagates.
void WriteJsonAtomic(const std::filesystem::path& path, std::string_view document);

namespace detail {
// Reads the file and hands its text to `parse`; does nothing when there is no file. Logs and
// swallows the failures ReadJson tolerates (see there).
void ReadTolerant(const std::filesystem::path& path, const std::function<void(std::string_view)>& parse);
}  // namespace detail

// The record that `parse` makes of the file's text, or none: when there is no file (nothing logged),
// when `parse` answers none (the document null), and when the file cannot be read or parsed. The last
// case logs WARN "unreadable <file name>: <message>"; it covers JsonException and nlohmann's own
// exceptions from `parse` and every I/O error except access denied, which propagates like any other
// failure. `parse` takes std::string_view and returns std::optional<T>.
template <class Parse>
auto ReadJson(const std::filesystem::path& path, Parse&& parse)
    -> std::invoke_result_t<Parse&, std::string_view> {
  std::invoke_result_t<Parse&, std::string_view> result;
  detail::ReadTolerant(path, [&](std::string_view text) { result = parse(text); });
  return result;
}

// Seams for tests that must not sit through the waits of Retry, or that need a failure they cannot
// cause for real (they run as root, where permissions refuse nothing). Process-wide, so they reach
// worker threads too; the product never sets them. Each setter returns the previous function; an
// empty function restores the default.
using SleepFunction = std::function<void(std::chrono::milliseconds)>;
// Called before each file-system step of these operations with the step's name ("chmod", "rename",
// "copy", "flush", "unlink", "write", "delete", "link", "mkdir", "read", "sync folder", ...) and the
// path it works on; what it throws is that step's failure. A std::system_error thrown at "link" is read as the errno of the link call,
// so a test can stand in a file system without hard links (EPERM).
using FaultFunction = std::function<void(std::string_view step, const std::filesystem::path& path)>;
SleepFunction SetSleepForTests(SleepFunction sleep);
FaultFunction SetFaultForTests(FaultFunction fault);

}  // namespace orv::launcher::core::io::SafeFs
