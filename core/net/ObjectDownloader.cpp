#include "core/net/ObjectDownloader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "core/CrashPoints.h"
#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/Log.h"
#include "core/PathUtil.h"
#include "core/ParallelFor.h"
#include "core/io/BrotliReader.h"
#include "core/io/BufferPool.h"
#include "core/io/FileHash.h"
#include "core/io/SafeFs.h"
#include "core/io/Sha256Hasher.h"
#include "core/net/Http.h"
#include "core/net/HttpClient.h"
#include "core/protocol/ObjectKeys.h"
#include "core/update/UpdateException.h"

namespace orv::launcher::core::net {

namespace fs = std::filesystem;

namespace {

io::BufferPool& Buffers() {
  static io::BufferPool pool(ObjectDownloader::BufferSize);
  return pool;
}

// A uniform number in [0, 1) from one generator for the whole process, so that downloads that fail
// together do not pause in step.
double SharedRandom() {
  static std::mutex lock;
  static std::mt19937_64 generator{std::random_device{}()};
  static std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::lock_guard guard(lock);
  return uniform(generator);
}

// The length of the file at `path` (following a symbolic link), none when there is no file there.
std::optional<std::int64_t> LengthOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

// Plain delete without retries, for a part that is dropped before a transfer.
void DeletePart(const fs::path& part) {
  std::error_code ec;
  fs::remove(part, ec);
  if (ec) ThrowIo(ec.value(), "delete", part);
}

void CreateFolder(const fs::path& folder) {
  try {
    fs::create_directories(folder);
  } catch (...) {
    RethrowAsCore();
  }
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The hash names files in the staging folder and a path on the mirrors, so it must be exactly what a
// validated manifest holds: anything else could name a file outside the folder.
void RequireHash(const std::string& sha256) {
  if (!ObjectRef::IsSha256(sha256)) throw ArgumentException("not a lower-case SHA-256: '" + sha256 + "'");
}

IoException AttemptError(const std::string& text) { return IoException(IoErrorKind::Other, text); }

// A full disk reaches the player as the update's own message, with the disk's error nested.
void ThrowIfDiskFull(std::exception_ptr error) {
  if (io::SafeFs::IsDiskFull(error)) ThrowWithInner(update::UpdateException("Not enough disk space."), error);
}

// What a failed decode leaves behind (see DecodeBrotli).
enum class DecodeCleanup { KeepPart, DropBoth, KeepBoth };

DecodeCleanup CleanupFor(std::exception_ptr error) {
  if (io::SafeFs::IsDiskFull(error)) return DecodeCleanup::KeepPart;
  try {
    std::rethrow_exception(error);
  } catch (const IoException& e) {
    return e.Kind() == IoErrorKind::AccessDenied ? DecodeCleanup::KeepBoth : DecodeCleanup::DropBoth;
  } catch (const InvalidDataException&) {
    return DecodeCleanup::DropBoth;
  } catch (...) {
    return DecodeCleanup::KeepBoth;
  }
}

}  // namespace

ObjectDownloader::ObjectDownloader(HttpClient& http, MirrorSet& mirrors, const fs::path& stagingFolder,
                                   std::chrono::milliseconds stallTimeout, std::chrono::milliseconds backoffBase)
    : m_http(http),
      m_mirrors(mirrors),
      m_staging(PathUtil::FullPath(stagingFolder)),
      m_stallTimeout(stallTimeout),
      m_backoffBase(backoffBase) {}

fs::path ObjectDownloader::StagedPath(std::string_view sha256) const { return m_staging / std::string(sha256); }

std::unordered_map<std::string, std::int64_t> ObjectDownloader::StagingFiles() const {
  std::unordered_map<std::string, std::int64_t> files;
  DIR* folder = ::opendir(m_staging.c_str());
  if (folder == nullptr) return files;
  const int fd = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Followed as the staged paths are when they are opened.
    if (struct stat info {}; ::fstatat(fd, entry->d_name, &info, 0) == 0)
      files.emplace(name, static_cast<std::int64_t>(info.st_size));
  }
  ::closedir(folder);
  return files;
}

// The verified objects of a batch: each one's file (the part of a plain object, the decoded output of
// a brotli one) is flushed, then all are given their staged names, so a staged name never outlives its
// content, and the staging folder is flushed once. Each flush of a new file costs the file system a
// journal commit, and creates and renames wait while one is under way; so while the downloads go on,
// write-back threads only write the files' data to the disk (which commits nothing), and when they
// end, all files are flushed at once, so that a few commits serve them all and each flush finds its
// data written already. No object is renamed before the flushes are over.
class ObjectDownloader::Batch {
 public:
  // `staged` gives an object's staged path.
  explicit Batch(std::function<fs::path(const ObjectRef&)> staged) : m_stagedPath(std::move(staged)) {}
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  ~Batch() { StopThreads(); }

  // The file that holds the verified object until it is staged.
  static fs::path FileOf(const fs::path& staged, const ObjectRef& object) {
    fs::path file = staged;
    file += object.IsBrotli() ? ".tmp" : ".part";
    return file;
  }

  // Takes the verified and closed file of `object`, which must outlive the batch; waits while the
  // files whose data is not yet written hold too many bytes.
  void Add(const ObjectRef& object) {
    std::unique_lock lock(m_mutex);
    m_roomChanged.wait(lock, [&] { return m_pendingBytes < kPendingBytes || m_pendingBytes == 0; });
    m_pendingBytes += object.Size;
    m_queue.push_back(&object);
    if (m_queue.size() > m_idle + m_starting && m_threads.size() < kWriteBackThreads) {
      ++m_starting;
      m_threads.emplace_back([this] { Run(); });
    }
    m_work.notify_one();
  }

  // Flushes every file, stages the flushed objects and flushes the staging folder (when anything was
  // staged), then reports the staged objects. Answers the first failure, none when there was none;
  // what was flushed before it is staged and reported all the same.
  std::exception_ptr Finish(const fs::path& staging, const DoneCallback& done) {
    StopThreads();
    std::vector<char> flushed(m_written.size(), 0);
    try {
      ParallelFor(m_written.size(), kFlushes, {}, [&](std::size_t i, const CancellationToken&) {
        io::SafeFs::FlushToDisk(FileOf(m_stagedPath(*m_written[i]), *m_written[i]));
        flushed[i] = 1;
      });
    } catch (...) {
      Failed(std::current_exception());
    }
    std::vector<const ObjectRef*> ready;
    for (std::size_t i = 0; i < m_written.size(); ++i)
      if (flushed[i]) ready.push_back(m_written[i]);
    std::vector<char> renamed(ready.size(), 0);
    try {
      // The renames share one folder; several at once still overlap their lookups.
      ParallelFor(ready.size(), kRenames, {}, [&](std::size_t i, const CancellationToken&) {
        const ObjectRef& object = *ready[i];
        const fs::path to = m_stagedPath(object);
        io::SafeFs::MoveReplaceUnflushed(FileOf(to, object), to);
        renamed[i] = 1;
        if (object.IsBrotli()) {
          fs::path part = to;
          part += ".part";
          io::SafeFs::DeleteIfExists(part);
        }
      });
    } catch (...) {
      Failed(std::current_exception());
    }
    std::vector<const ObjectRef*> staged;
    for (std::size_t i = 0; i < ready.size(); ++i)
      if (renamed[i]) staged.push_back(ready[i]);
    if (!staged.empty()) {
      try {
        io::SafeFs::FlushFolder(staging);
        if (done)
          for (const ObjectRef* object : staged) done(*object);
      } catch (...) {
        Failed(std::current_exception());
      }
    }
    return m_error;
  }

 private:
  static constexpr std::size_t kWriteBackThreads = 16;
  // Verified files whose data is not yet written: beyond this the workers wait for the disk.
  static constexpr std::int64_t kPendingBytes = 256 * 1024 * 1024;
  static constexpr int kFlushes = 64;
  static constexpr int kRenames = 4;

  // Keeps the first failure; a full disk is reported as such.
  void Failed(std::exception_ptr error) {
    std::lock_guard lock(m_errorMutex);
    if (m_error) return;
    try {
      ThrowIfDiskFull(error);
      m_error = error;
    } catch (...) {
      m_error = std::current_exception();
    }
  }

  void Run() {
    std::unique_lock lock(m_mutex);
    --m_starting;
    for (;;) {
      ++m_idle;
      m_work.wait(lock, [&] { return !m_queue.empty() || m_stopping; });
      --m_idle;
      if (m_queue.empty()) return;
      const ObjectRef* object = m_queue.front();
      m_queue.pop_front();
      lock.unlock();
      // Only a head start for the flush: a failure here is the flush's to report.
      try {
        io::FileHandle file = io::FileHandle::Open(FileOf(m_stagedPath(*object), *object), O_RDONLY);
        (void)::sync_file_range(file.Get(), 0, 0,
                                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      } catch (...) {
      }
      lock.lock();
      m_pendingBytes -= object->Size;
      m_roomChanged.notify_all();
      m_written.push_back(object);
    }
  }

  void StopThreads() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
      threads.swap(m_threads);
    }
    m_work.notify_all();
    for (auto& thread : threads) thread.join();
  }

  std::function<fs::path(const ObjectRef&)> m_stagedPath;
  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_roomChanged;
  std::deque<const ObjectRef*> m_queue;     // for the write-back threads
  std::vector<const ObjectRef*> m_written;  // data written, not yet flushed
  std::int64_t m_pendingBytes = 0;
  std::vector<std::thread> m_threads;
  std::size_t m_idle = 0;
  std::size_t m_starting = 0;
  bool m_stopping = false;
  std::mutex m_errorMutex;
  std::exception_ptr m_error;
};

void ObjectDownloader::FetchAll(const std::vector<ObjectRef>& objects, const ByteCallback& onBytes,
                                const DoneCallback& done, const CancellationToken& cancel) {
  CreateFolder(m_staging);
  std::vector<ObjectRef> pending;
  const auto staged = StagingFiles();
  for (const ObjectRef& object : objects)
    if (!staged.count(object.Sha256)) pending.push_back(object);
  // Large objects first, so the loop is not left with one long download at its end.
  std::stable_sort(pending.begin(), pending.end(),
                   [](const ObjectRef& a, const ObjectRef& b) { return a.Stored > b.Stored; });
  Batch batch([this](const ObjectRef& object) { return StagedPath(object.Sha256); });
  std::exception_ptr failure;
  try {
    ParallelFor(pending.size(), Parallelism, cancel, [&](std::size_t i, const CancellationToken& loop) {
      FetchInto(pending[i], onBytes, loop, &batch);
    });
  } catch (...) {
    failure = std::current_exception();
  }
  // What was verified before a failure is staged all the same, so the next run skips it; the
  // downloads' failure is the one reported.
  const std::exception_ptr flushFailure = batch.Finish(m_staging, done);
  if (!failure) failure = flushFailure;
  if (failure) std::rethrow_exception(failure);
}

fs::path ObjectDownloader::Fetch(const ObjectRef& object, const ByteCallback& onBytes,
                                 const CancellationToken& cancel) {
  FetchInto(object, onBytes, cancel, nullptr);
  return StagedPath(object.Sha256);
}

bool ObjectDownloader::FetchInto(const ObjectRef& object, const ByteCallback& onBytes, const CancellationToken& cancel,
                                 Batch* batch) {
  RequireHash(object.Sha256);
  // FetchAll has looked for the staged object and created the folder already.
  if (!batch) {
    if (Exists(StagedPath(object.Sha256))) return false;
    CreateFolder(m_staging);
  }
  const std::string key = protocol::ObjectKeys::For(object.Sha256, object.Enc);
  const std::vector<std::string>& urls = m_mirrors.Urls();
  const std::size_t mirrors = urls.size();
  const std::size_t start = static_cast<std::size_t>(m_mirrors.Preferred());
  std::exception_ptr last;

  // Without a mirror there is nothing to attempt; the fetch fails as if every attempt had.
  for (int attempt = 0; mirrors > 0 && attempt < MaxAttempts; ++attempt) {
    cancel.ThrowIfCancellationRequested();
    const std::string& base = urls[(start + static_cast<std::size_t>(attempt)) % mirrors];
    try {
      const bool batched = DownloadOnceInto(base + key, object, onBytes, cancel, batch);
      m_mirrors.Worked(base);
      return batched;
    } catch (const OperationCanceledException&) {
      if (cancel.IsCancellationRequested()) throw;
      last = std::current_exception();
    } catch (...) {
      last = std::current_exception();
      ThrowIfDiskFull(last);
    }
    Log::Warn("object " + object.Sha256.substr(0, 12) + " attempt " + Invariant::Format(attempt + 1) + " via " +
              Http::HostOf(base) + ": " + ExceptionMessage(last));
    const auto done = static_cast<std::size_t>(attempt + 1);
    if (attempt + 1 < MaxAttempts && done % mirrors == 0)
      cancel.Sleep(Backoff(static_cast<int>(static_cast<std::size_t>(attempt) / mirrors)));
  }
  ThrowWithInner(update::UpdateException("Could not download a game file after " + Invariant::Format(MaxAttempts) +
                                         " attempts."),
                 last);
}

std::chrono::milliseconds ObjectDownloader::Backoff(int round) const {
  const double base = std::min(30000.0, static_cast<double>(m_backoffBase.count()) * std::exp2(round));
  const double jittered = base * (0.75 + 0.5 * SharedRandom());
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(jittered)));
}

void ObjectDownloader::Discard(const fs::path& path, const ByteCallback& onBytes) {
  const std::int64_t length = LengthOf(path).value_or(0);
  io::SafeFs::DeleteIfExists(path);
  onBytes(-length);
}

void ObjectDownloader::DownloadOnce(const std::string& address, const ObjectRef& object, const ByteCallback& onBytes,
                                    const CancellationToken& cancel) {
  DownloadOnceInto(address, object, onBytes, cancel, nullptr);
}

bool ObjectDownloader::DownloadOnceInto(const std::string& address, const ObjectRef& object,
                                        const ByteCallback& onBytes, const CancellationToken& cancel, Batch* batch) {
  RequireHash(object.Sha256);
  const fs::path staged = StagedPath(object.Sha256);
  fs::path part = staged;
  part += ".part";
  std::int64_t have = LengthOf(part).value_or(0);
  if (have > object.Stored) {
    DeletePart(part);
    onBytes(-have);
    have = 0;
  }

  // With a batch, nothing is flushed on this thread: the batch flushes what this attempt verified.
  bool flushed = false;     // the part is on disk already: this attempt wrote it and flushed it
  io::FileHandle unflushed;  // the part as this attempt wrote it, open and not yet flushed
  std::optional<io::Sha256Hasher> hasher;  // the hash of a plain part as this attempt wrote it
  if (object.Stored == 0) {
    unflushed = io::FileHandle::Open(part, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (have < object.Stored) {
    if (!object.IsBrotli()) hasher.emplace();
    // A brotli part is only read once more to be decoded: the decoded output is what is flushed.
    const bool flush = !batch && !object.IsBrotli();
    unflushed = Transfer(address, part, have, object, onBytes, hasher ? &*hasher : nullptr, flush, cancel);
    flushed = flush;
  }
  // else: the part of an earlier attempt is complete and is verified as it is.

  std::int64_t length = 0;
  if (struct stat info {}; unflushed.IsOpen() ? ::fstat(unflushed.Get(), &info) == 0 : ::stat(part.c_str(), &info) == 0)
    length = static_cast<std::int64_t>(info.st_size);
  if (length != object.Stored)
    throw AttemptError("size mismatch: got " + Invariant::Format(length) + ", expected " +
                       Invariant::Format(object.Stored));

  if (!object.IsBrotli()) {
    const std::string hash = hasher ? hasher->FinishHex() : io::FileHash::Sha256(part, {}, cancel);
    if (hash == object.Sha256) {
      if (batch) {
        unflushed.Close();
        batch->Add(object);
        return true;
      }
      // A part left complete by an earlier run may still be only in memory; its staged name must not
      // outlive its content.
      if (!flushed) {
        if (unflushed.IsOpen()) {
          unflushed.Sync();
          unflushed.Close();
        } else {
          io::SafeFs::FlushToDisk(part);
        }
      }
      io::SafeFs::MoveReplace(part, staged);
      return false;
    }
    unflushed.Close();
    Discard(part, onBytes);
    throw AttemptError("hash mismatch");
  }
  unflushed.Close();
  return DecodeBrotli(part, object, onBytes, cancel, batch);
}

namespace {

// Receives body bytes into the part through a pooled buffer, so the file is written in large pieces;
// each piece is reported once it is written. More bytes than expected are still written (the part is
// then longer than the object and the next attempt starts it over) before the transfer fails.
class PartWriter {
 public:
  // `hasher` (may be null) is given every byte as it is written, after the bytes the part held.
  PartWriter(io::FileHandle file, std::int64_t expected, const ObjectDownloader::ByteCallback& onBytes,
             io::Sha256Hasher* hasher)
      : m_file(std::move(file)), m_expected(expected), m_onBytes(onBytes), m_buffer(Buffers()), m_hasher(hasher) {}

  void Append(const char* data, std::size_t size) {
    m_total += static_cast<std::int64_t>(size);
    while (size > 0) {
      const std::size_t n = std::min(size, m_buffer.Size() - m_used);
      std::memcpy(m_buffer.Data() + m_used, data, n);
      m_used += n;
      data += n;
      size -= n;
      if (m_used == m_buffer.Size()) Flush();
    }
    if (m_total > m_expected) {
      Flush();
      throw AttemptError("server sent more than expected");
    }
  }

  void Flush() {
    if (m_used == 0) return;
    const std::size_t pending = m_used;
    m_used = 0;  // also when the write fails: the same bytes are never written twice
    m_file.WriteAll(std::string_view(reinterpret_cast<const char*>(m_buffer.Data()), pending));
    if (m_hasher) m_hasher->Append(m_buffer.Data(), pending);
    m_written += static_cast<std::int64_t>(pending);
    // Write-behind: the kernel starts writing what has arrived, so that the flush at the end waits
    // for the last stretch only instead of the whole object.
    if (m_written - m_startedTo >= kWriteBehindBytes) {
      ::sync_file_range(m_file.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
      m_startedTo = m_written;
    }
    m_onBytes(static_cast<std::int64_t>(pending));
    CrashPoints::Reached("download");
  }

  // Writes what is buffered; with `flush`, flushes the part to the disk and closes it, else hands it
  // over open.
  io::FileHandle Finish(bool flush) {
    Flush();
    if (flush) {
      m_file.Sync();
      m_file.Close();
      return {};
    }
    return std::move(m_file);
  }

 private:
  io::FileHandle m_file;
  std::int64_t m_expected;
  const ObjectDownloader::ByteCallback& m_onBytes;
  static constexpr std::int64_t kWriteBehindBytes = 8 * 1024 * 1024;

  io::BufferPool::Rental m_buffer;
  io::Sha256Hasher* m_hasher;
  std::size_t m_used = 0;
  std::int64_t m_total = 0;
  std::int64_t m_written = 0;
  std::int64_t m_startedTo = 0;
};

// Hashes the first `length` bytes of the file at `path`.
void HashPrefix(const fs::path& path, std::int64_t length, io::Sha256Hasher& hasher, const CancellationToken& cancel) {
  io::FileHandle in = io::FileHash::OpenSequential(path);
  io::BufferPool::Rental buffer(Buffers());
  while (length > 0) {
    cancel.ThrowIfCancellationRequested();
    const std::size_t n = in.Read(buffer.Data(), static_cast<std::size_t>(std::min<std::int64_t>(length, static_cast<std::int64_t>(buffer.Size()))));
    if (n == 0) throw AttemptError("size mismatch: the part ended before its " + Invariant::Format(length) + " bytes");
    hasher.Append(buffer.Data(), n);
    length -= static_cast<std::int64_t>(n);
  }
}

}  // namespace

io::FileHandle ObjectDownloader::Transfer(const std::string& address, const fs::path& part, std::int64_t have,
                                          const ObjectRef& object, const ByteCallback& onBytes,
                                          io::Sha256Hasher* hasher, bool flush, const CancellationToken& cancel) {
  HttpRequest request;
  request.Url = address;
  if (have > 0) request.RangeFrom = have;
  request.NoAnswerLimit = m_stallTimeout;
  request.NoDataLimit = m_stallTimeout;

  std::optional<PartWriter> writer;
  auto onHead = [&](const HttpResponseHead& head) {
    if (head.Status == 416) {
      DeletePart(part);
      onBytes(-have);
      throw AttemptError("range not satisfiable; restarting");
    }
    HttpClient::EnsureSuccess(head);
    // A declared length beyond what the object can still need is refused before any body byte, so the
    // part keeps what it holds.
    const std::int64_t from = have > 0 && head.Status == 206 ? have : 0;
    if (head.ContentLength && *head.ContentLength > object.Stored - from)
      throw AttemptError("server sent more than expected");
    if (have > 0 && head.Status != 206) {
      // The mirror ignored the range and sends the whole object: the part starts over.
      onBytes(-have);
      have = 0;
    }
    // The hash of a plain object is taken as its bytes are written, after the bytes the part already
    // holds: the same bytes a second read of the complete part would give.
    if (hasher && have > 0) HashPrefix(part, have, *hasher, cancel);
    writer.emplace(io::FileHandle::Open(part, O_WRONLY | O_CREAT | (have > 0 ? O_APPEND : O_TRUNC), 0644),
                   object.Stored - have, onBytes, hasher);
    return true;
  };
  auto onBody = [&](const char* data, std::size_t size) { writer->Append(data, size); };

  try {
    m_http.Send(request, onHead, onBody, cancel);
  } catch (const HttpClient::StallException& e) {
    if (writer) writer->Flush();
    throw AttemptError(e.what());
  } catch (const HttpException& e) {
    // A connection that ends inside the body leaves a short part, which the size check reports and
    // the next attempt resumes; any other failure of the exchange is the attempt's failure.
    if (!writer || e.Status() != 0) throw;
  } catch (...) {
    if (writer) writer->Flush();
    throw;
  }
  return writer ? writer->Finish(flush) : io::FileHandle();
}

bool ObjectDownloader::DecodeBrotli(const fs::path& part, const ObjectRef& object, const ByteCallback& onBytes,
                                    const CancellationToken& cancel, Batch* batch) {
  const fs::path staged = StagedPath(object.Sha256);
  fs::path tmp = staged;
  tmp += ".tmp";
  io::FileHandle out;
  try {
    io::Sha256Hasher hasher;
    {
      io::FileHandle in = io::FileHash::OpenSequential(part);
      io::BrotliReader reader([&in](std::byte* data, std::size_t size) { return in.Read(data, size); }, Buffers());
      out = io::FileHandle::Open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      io::BufferPool::Rental buffer(Buffers());
      std::int64_t decoded = 0;
      for (;;) {
        cancel.ThrowIfCancellationRequested();
        const std::size_t n = reader.Read(buffer.Data(), buffer.Size());
        if (n == 0) break;
        decoded += static_cast<std::int64_t>(n);
        // Checked before writing, so a hostile or damaged stream cannot fill the disk.
        if (decoded > object.Size) throw AttemptError("decoded size exceeds manifest");
        hasher.Append(buffer.Data(), n);
        out.WriteAll(std::string_view(reinterpret_cast<const char*>(buffer.Data()), n));
        CrashPoints::Reached("decode");
      }
      if (decoded != object.Size)
        throw AttemptError("decoded size " + Invariant::Format(decoded) + " != " + Invariant::Format(object.Size));
    }
    if (hasher.FinishHex() != object.Sha256) throw AttemptError("hash mismatch");
    if (batch) {
      out.Close();
    } else {
      out.Sync();
      out.Close();
      io::SafeFs::MoveReplace(tmp, staged);
      io::SafeFs::DeleteIfExists(part);
    }
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    // A full disk keeps the complete part for a later run; bad data (or a failed size or hash check)
    // drops both so that the next attempt downloads the object again; anything else (cancellation,
    // access denied) leaves both as they are.
    // The decode's own failure is the one reported; a file that cannot be removed here is dealt with by
    // the next attempt (an output is overwritten, a part verified again).
    try {
      switch (CleanupFor(error)) {
        case DecodeCleanup::KeepPart:
          io::SafeFs::DeleteIfExists(tmp);
          break;
        case DecodeCleanup::DropBoth:
          io::SafeFs::DeleteIfExists(tmp);
          Discard(part, onBytes);
          break;
        case DecodeCleanup::KeepBoth:
          break;
      }
    } catch (...) {
    }
    std::rethrow_exception(error);
  }
  if (!batch) return false;
  // The batch flushes the output, places it and then removes the compressed part.
  batch->Add(object);
  return true;
}

}  // namespace orv::launcher::core::net
