#include "core/io/SafeFs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/Errors.h"
#include "core/Log.h"
#include "core/ParallelFor.h"
#include "core/PathUtil.h"
#include "core/io/FileHandle.h"

namespace orv::launcher::core::io::SafeFs {

namespace fs = std::filesystem;

namespace {

// ---- test seams ---------------------------------------------------------------------------------

// How many folder flushes FlushFolders runs at once.
constexpr int kConcurrentFlushes = 16;

std::mutex g_seamLock;
SleepFunction g_sleep;
FaultFunction g_fault;
std::atomic<bool> g_faultSet{false};

void Wait(std::chrono::milliseconds delay) {
  SleepFunction sleep;
  {
    std::lock_guard lock(g_seamLock);
    sleep = g_sleep;
  }
  if (sleep) sleep(delay);
  else std::this_thread::sleep_for(delay);
}

void Fault(std::string_view step, const fs::path& path) {
  if (!g_faultSet.load(std::memory_order_acquire)) return;
  FaultFunction fault;
  {
    std::lock_guard lock(g_seamLock);
    fault = g_fault;
  }
  if (fault) fault(step, path);
}

// ---- steps ----------------------------------------------------------------------------------------

// The kind of an I/O failure, std::filesystem_error and std::system_error judged as their errno maps;
// none for every other failure.
std::optional<IoErrorKind> KindOf(std::exception_ptr error) {
  if (!error) return std::nullopt;
  try {
    try {
      std::rethrow_exception(error);
    } catch (...) {
      RethrowAsCore();
    }
  } catch (const IoException& e) {
    return e.Kind();
  } catch (...) {
  }
  return std::nullopt;
}

void SyncFolder(const fs::path& folder) {
  fs::path dir = folder.empty() ? fs::path(".") : folder;
  Fault("sync folder", dir);
  FileHandle handle = FileHandle::Open(dir, O_RDONLY | O_DIRECTORY);
  // Some file systems cannot sync a folder; they answer EINVAL and there is nothing more to do.
  if (::fsync(handle.Get()) != 0 && errno != EINVAL) ThrowIo(errno, "sync folder", dir);
}

// Creates the missing folders above `path`, outermost first, and makes each new name durable in its
// parent: a file moved into a new folder must not vanish with the folder after a power cut. With
// `unflushed`, the parents are added to it for the caller to flush instead.
void CreateParent(const fs::path& path, std::vector<fs::path>* unflushed = nullptr) {
  std::vector<fs::path> missing;
  for (fs::path p = path.parent_path(); !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) ThrowIo(ENOTDIR, "create folder", p);
      break;
    }
    if (errno != ENOENT) ThrowIo(errno, "create folder", p);
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    Fault("mkdir", *it);
    if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) ThrowIo(errno, "create folder", *it);
    if (unflushed) unflushed->push_back(it->parent_path());
    else SyncFolder(it->parent_path());
  }
}

// "Normal attributes": the owner may write the file. Only a regular file is touched (chmod would
// follow a link), and a file this user may not chmod is left as it is: on Linux the file's own mode
// never stops it being replaced or removed, so this must not turn a working move into a failure.
void MakeWritable(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) != 0) return;
  (void)::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

// Copies the bytes and permission bits of `from` into a new file `to`, replacing whatever is there.
void CopyContents(const fs::path& from, const fs::path& to) {
  Fault("copy", from);
  FileHandle in = FileHandle::Open(from, O_RDONLY);
  struct stat st {};
  if (::fstat(in.Get(), &st) != 0) ThrowIo(errno, "copy", from);
  if (!S_ISREG(st.st_mode)) throw IoException(IoErrorKind::Other, "copy '" + from.string() + "': not a file");
  // A leftover from an earlier attempt may have any mode; a fresh file avoids depending on it.
  if (::unlink(to.c_str()) != 0 && errno != ENOENT) ThrowIo(errno, "copy", to);
  FileHandle out = FileHandle::Open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    std::size_t n = in.Read(buffer.data(), buffer.size());
    if (n == 0) break;
    out.WriteAll(std::string_view(buffer.data(), n));
  }
  if (::fchmod(out.Get(), st.st_mode & 07777) != 0) ThrowIo(errno, "copy", to);
  out.Close();
}

// The replacing move without its folder sync. Across file systems the source is copied into a synced
// sibling of the destination that is then renamed over it, and the source is removed last, so at every
// instant the destination is either the old file or the complete new one.
void Rename(const fs::path& from, const fs::path& to) {
  Fault("rename", from);
  if (::rename(from.c_str(), to.c_str()) == 0) return;
  int err = errno;
  if (err != EXDEV) ThrowIo(err, "move to '" + to.string() + "' from", from);
  fs::path staging = to;
  staging += ".orv-tmp";
  CopyContents(from, staging);
  FlushToDisk(staging);
  Fault("rename", staging);
  if (::rename(staging.c_str(), to.c_str()) != 0) ThrowIo(errno, "move to '" + to.string() + "' from", staging);
  Fault("unlink", from);
  if (::unlink(from.c_str()) != 0 && errno != ENOENT) ThrowIo(errno, "delete", from);
}

// errno of making `to` a hard link of `from`, 0 when it was made. A std::system_error raised by the
// fault seam counts as the errno of the call.
int LinkError(const fs::path& from, const fs::path& to) {
  try {
    Fault("link", from);
  } catch (const std::system_error& e) {
    const auto& cat = e.code().category();
    if (cat != std::generic_category() && cat != std::system_category()) throw;
    return e.code().value();
  }
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The answers of link(2) where no hard link can be made: a file system (or a policy) without them, or
// the two names on different file systems.
bool NoHardLinks(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS || err == EXDEV;
}

// Copies `from` into a synced sibling of `to` and gives it the name `to` unless a file has it already.
void CopyNoReplace(const fs::path& from, const fs::path& to) {
  fs::path staging = to;
  staging += ".orv-tmp";
  CopyContents(from, staging);
  FlushToDisk(staging);
  Fault("rename", staging);
  int err = ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
  if (err == EINVAL) {
    // A file system without the flag: look first, which leaves only a narrow race.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) err = EEXIST;
    else err = ::rename(staging.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  if (err == 0) return;
  (void)::unlink(staging.c_str());
  ThrowIo(err, "copy to '" + to.string() + "' from", from);
}

// Removes the entry `name` of the open folder `dirfd`, and everything below it when it is a folder,
// without following any symbolic link. `shown` is its path for messages.
void RemoveAt(int dirfd, const std::string& name, const fs::path& shown) {
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    ThrowIo(errno, "delete", shown);
  }
  if (S_ISDIR(st.st_mode)) {
    int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return;
      ThrowIo(errno, "delete", shown);
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
      int err = errno;
      ::close(fd);
      ThrowIo(err, "delete", shown);
    }
    // Names are gathered first: which entries readdir shows after others are removed is unspecified.
    std::vector<std::string> children;
    for (;;) {
      errno = 0;
      dirent* entry = ::readdir(dir.get());
      if (!entry) {
        if (errno != 0) ThrowIo(errno, "delete", shown);
        break;
      }
      std::string child = entry->d_name;
      if (child != "." && child != "..") children.push_back(std::move(child));
    }
    // One entry that cannot go does not keep the others: all that can go goes, then the first
    // failure is reported (the folder itself cannot go then).
    std::exception_ptr failure;
    for (const auto& child : children) {
      try {
        RemoveAt(::dirfd(dir.get()), child, shown / child);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
    Fault("delete", shown);
    if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ThrowIo(errno, "delete", shown);
    return;
  }
  Fault("delete", shown);
  if (::unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) ThrowIo(errno, "delete", shown);
}

void WarnUnreadable(const fs::path& path, const char* message) {
  Log::Warn("unreadable " + path.filename().string() + ": " + message);
}

bool IsUnicodeWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// True when the UTF-8 text holds nothing but white space (the Unicode space separators, line and
// paragraph separators and the ASCII controls among them). A byte that does not start a well-formed
// character is not white space.
bool IsBlank(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    // The white space characters lie below U+3001, so one to three bytes.
    std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
    if (length == 0 || i + length > s.size()) return false;
    char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : (lead & 0x0Fu);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3Fu);
    }
    const bool overlong = (length == 2 && c < 0x80) || (length == 3 && c < 0x800);
    if (overlong || !IsUnicodeWhiteSpace(c)) return false;
    i += length;
  }
  return true;
}

}  // namespace

// ---- retry rule ------------------------------------------------------------------------------------

void Retry(const std::function<void()>& action) {
  for (int retry = 0;; ++retry) {
    try {
      action();
      return;
    } catch (...) {
      if (retry >= MaxRetries || !IsTransient(std::current_exception())) throw;
    }
    Wait(std::chrono::milliseconds(Delays[retry]));
  }
}

bool IsTransient(std::exception_ptr error) {
  auto kind = KindOf(error);
  return kind && (*kind == IoErrorKind::AccessDenied || *kind == IoErrorKind::Other);
}

bool IsDiskFull(std::exception_ptr error) { return KindOf(error) == IoErrorKind::DiskFull; }

// ---- operations ------------------------------------------------------------------------------------

void MoveReplaceUnflushed(const fs::path& source, const fs::path& destination, std::vector<fs::path>* createdIn) {
  CreateParent(destination, createdIn);
  // A file's own mode never stops Linux renaming over it, so normal attributes wait for a retry and
  // a first move into a new name costs no status of the name.
  bool retried = false;
  Retry([&] {
    if (retried) MakeWritable(destination);
    retried = true;
    Rename(source, destination);
  });
}

void MoveReplace(const fs::path& source, const fs::path& destination) {
  MoveReplaceUnflushed(source, destination);
  SyncFolder(destination.parent_path());
}

void CopyReplace(const fs::path& source, const fs::path& destination) {
  CreateParent(destination);
  fs::path staging = destination;
  staging += ".orv-tmp";
  Retry([&] { CopyContents(source, staging); });
  FlushToDisk(staging);
  MoveReplace(staging, destination);
}

void LinkOrCopy(const fs::path& source, const fs::path& destination) {
  CreateParent(destination);
  Retry([&] {
    int err = LinkError(source, destination);
    if (err == 0) return;
    if (!NoHardLinks(err)) ThrowIo(err, "link to '" + destination.string() + "' from", source);
    CopyNoReplace(source, destination);
  });
  SyncFolder(destination.parent_path());
}

void FlushFolder(const fs::path& folder) { SyncFolder(folder); }

void FlushFolders(const std::vector<fs::path>& folders) {
  std::vector<const fs::path*> distinct;
  std::unordered_set<std::string_view> seen;
  for (const fs::path& folder : folders)
    if (seen.insert(folder.native()).second) distinct.push_back(&folder);
  // Flushes that wait at once share the file system's journal commits; one after another, each
  // waits for a commit of its own.
  ParallelFor(distinct.size(), kConcurrentFlushes, {},
              [&](std::size_t i, const CancellationToken&) { SyncFolder(*distinct[i]); });
}

void FlushToDisk(const fs::path& path) {
  Fault("flush", path);
  FileHandle handle = FileHandle::Open(path, O_RDWR);
  handle.Sync();
  handle.Close();
}

bool DeleteIfExists(const fs::path& path) {
  bool removed = false;
  Retry([&] {
    Fault("unlink", path);
    if (::unlink(path.c_str()) == 0) {
      removed = true;
      return;
    }
    const int error = errno;
    // Nothing there, or a folder (which Linux refuses to unlink with EISDIR).
    if (error == ENOENT || error == ENOTDIR || error == EISDIR) return;
    // Linux lets a file's own mode stop no unlink; normal attributes for the next try all the same.
    MakeWritable(path);
    ThrowIo(error, "delete", path);
  });
  return removed;
}

void DeleteTree(const fs::path& path) {
  fs::path full = PathUtil::Normalize(path);
  if (full == full.root_path()) throw ArgumentException("refusing to delete the root folder");
  FileHandle parent;
  try {
    parent = FileHandle::Open(full.parent_path(), O_RDONLY | O_DIRECTORY);
  } catch (const IoException& e) {
    if (e.Kind() == IoErrorKind::FileNotFound || e.Kind() == IoErrorKind::DirectoryNotFound) return;
    throw;
  }
  RemoveAt(parent.Get(), full.filename().string(), full);
}

std::string CheckedRelative(const std::optional<std::string>& relative) {
  std::string joined;
  CheckedRelative(relative, joined);
  return joined;
}

void CheckedRelative(const std::optional<std::string>& relative, std::string& joined) {
  const std::string_view rel = relative ? std::string_view(*relative) : std::string_view();
  auto illegal = [&] { return InvalidDataException("illegal path '" + std::string(rel) + "'"); };
  if (!relative || IsBlank(rel)) throw illegal();
  if (rel.find(':') != std::string::npos || rel.find('\0') != std::string::npos) throw illegal();
  if (rel.front() == '/' || rel.front() == '\\') throw illegal();
  joined.clear();
  joined.reserve(rel.size());
  std::size_t start = 0;
  for (;;) {
    std::size_t end = rel.find_first_of("/\\", start);
    std::string_view piece = rel.substr(start, end == std::string::npos ? end : end - start);
    if (piece.empty() || piece == "." || piece == ".." || piece.back() == ' ' || piece.back() == '.') throw illegal();
    if (!joined.empty()) joined += '/';
    joined += piece;
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

std::string RootPrefix(const fs::path& root) {
  std::string prefix = PathUtil::FullPath(root).string();
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  prefix += '/';
  return prefix;
}

fs::path ResolveUnder(const fs::path& root, const std::optional<std::string>& relative) {
  const std::string joined = CheckedRelative(relative);
  const std::string prefix = RootPrefix(root);
  // No piece is empty, "." or "..", so the pieces joined to the normalised root are the full path
  // already; normalising the whole path again would cost more than the file's stat.
  fs::path full(prefix + joined);
  if (!PathUtil::StartsWithIgnoreCase(full.string(), prefix)) {
    throw InvalidDataException("path escapes root '" + relative.value_or(std::string()) + "'");
  }
  return full;
}

std::int64_t FreeBytes(const fs::path& path) {
  constexpr std::int64_t unknown = std::numeric_limits<std::int64_t>::max();
  try {
    if (path.empty()) return unknown;
    fs::path p = PathUtil::Normalize(path);
    for (;;) {
      struct statvfs sv {};
      if (::statvfs(p.c_str(), &sv) == 0) {
        const auto blocks = static_cast<unsigned long long>(sv.f_bavail);
        const auto size = static_cast<unsigned long long>(sv.f_frsize);
        if (size != 0 && blocks > static_cast<unsigned long long>(unknown) / size) return unknown;
        return static_cast<std::int64_t>(blocks * size);
      }
      if ((errno != ENOENT && errno != ENOTDIR) || !p.has_relative_path()) return unknown;
      p = p.parent_path();
    }
  } catch (...) {
    return unknown;
  }
}

std::string ReadAllText(const fs::path& path) {
  return *ReadAllText(path, std::numeric_limits<std::uintmax_t>::max());
}

std::optional<std::string> ReadAllText(const fs::path& path, std::uintmax_t maxSize) {
  Fault("read", path);
  // O_NONBLOCK keeps a FIFO put in the file's place from blocking the read; it is refused below.
  FileHandle in = FileHandle::Open(path, O_RDONLY | O_NONBLOCK);
  struct stat st {};
  if (::fstat(in.Get(), &st) != 0) ThrowIo(errno, "read", path);
  if (!S_ISREG(st.st_mode)) throw IoException(IoErrorKind::Other, "read '" + path.string() + "': not a file");
  if (static_cast<std::uintmax_t>(st.st_size) > maxSize) return std::nullopt;
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[4096];
  for (;;) {
    std::size_t n = in.Read(buffer, sizeof buffer);
    if (n == 0) break;
    text.append(buffer, n);
    if (text.size() > maxSize) return std::nullopt;
  }
  return text;
}

void WriteJsonAtomic(const fs::path& path, std::string_view document) {
  CreateParent(path);
  fs::path staging = path;
  staging += ".tmp";
  Fault("write", staging);
  // Whatever is at the fixed name (a leftover, or a link planted there) is replaced, never written
  // through: a link would otherwise carry the document into a file elsewhere.
  if (::unlink(staging.c_str()) != 0 && errno != ENOENT) ThrowIo(errno, "write", staging);
  FileHandle out = FileHandle::Open(staging, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  out.WriteAll(document);
  out.Sync();
  out.Close();
  MoveReplace(staging, path);
}

namespace detail {

void ReadTolerant(const fs::path& path, const std::function<void(std::string_view)>& parse) {
  // Like asking whether a file exists: any answer but "a file (or a link to one) is there" means none.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  try {
    parse(ReadAllText(path));
  } catch (const JsonException& e) {
    WarnUnreadable(path, e.what());
  } catch (const nlohmann::json::exception& e) {
    WarnUnreadable(path, e.what());
  } catch (const IoException& e) {
    if (e.Kind() == IoErrorKind::AccessDenied) throw;
    WarnUnreadable(path, e.what());
  }
}

}  // namespace detail

// ---- seams -----------------------------------------------------------------------------------------

SleepFunction SetSleepForTests(SleepFunction sleep) {
  std::lock_guard lock(g_seamLock);
  return std::exchange(g_sleep, std::move(sleep));
}

FaultFunction SetFaultForTests(FaultFunction fault) {
  std::lock_guard lock(g_seamLock);
  g_faultSet.store(static_cast<bool>(fault), std::memory_order_release);
  return std::exchange(g_fault, std::move(fault));
}

}  // namespace orv::launcher::core::io::SafeFs
