#pragma once
// Fetches content-addressed objects of the update channel into an install's staging folder, one at a
// time or as a batch of up to four at once. A download resumes the partial file an earlier attempt or
// run left behind, rides out stalls and failing mirrors by rotating through the mirror set with growing
// pauses, and only a file whose size and SHA-256 match is placed as the staged object. Brotli-stored
// objects are decoded once the compressed file is complete, and hashed while they are decoded.
//
// Files in the staging folder for an object with hash H: H, the staged object (complete, verified,
// decoded); H + ".part", the bytes received so far (compressed for "br" objects), kept between attempts
// and runs; H + ".tmp", the decoded output while a "br" object is decoded.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Cancellation.h"
#include "core/io/FileHandle.h"
#include "core/net/MirrorSet.h"
#include "core/net/ObjectRef.h"

namespace orv::launcher::core::io {
class Sha256Hasher;
}

namespace orv::launcher::core::net {

class HttpClient;

class ObjectDownloader {
 public:
  // Called with a signed count of bytes, always (an operation that takes one never checks for an empty
  // function): positive for bytes written to a part file, negative to withdraw the whole length of a
  // part file that is dropped. A running sum started from the bytes already on disk follows the bytes
  // the part files hold. Called from the download threads, possibly at the same moment.
  using ByteCallback = std::function<void(std::int64_t bytes)>;
  // Called with each object of a batch once it is staged and its staged name is durable, from the
  // thread that runs FetchAll, when the batch ends.
  using DoneCallback = std::function<void(const ObjectRef& object)>;

  static constexpr int MaxAttempts = 6;
  static constexpr int Parallelism = 4;
  // Copy and decode go through buffers of this size.
  static constexpr std::size_t BufferSize = 262144;

  // `stallTimeout` bounds the wait for response headers and every silence of the body; `backoffBase`
  // is the first pause after a full round of failed attempts over all mirrors.
  ObjectDownloader(HttpClient& http, MirrorSet& mirrors, const std::filesystem::path& stagingFolder,
                   std::chrono::milliseconds stallTimeout = std::chrono::seconds(30),
                   std::chrono::milliseconds backoffBase = std::chrono::seconds(1));

  std::chrono::milliseconds StallTimeout() const noexcept { return m_stallTimeout; }
  const std::filesystem::path& StagingFolder() const noexcept { return m_staging; }

  // The staging folder joined with the hash.
  std::filesystem::path StagedPath(std::string_view sha256) const;
  // The entries of the staging folder by name (a staged hash, a hash + ".part", ...) with their
  // lengths, from one listing: none when there is no folder. What a fresh install asks of every object
  // (staged already? a part to resume?) then costs no failing status call per object.
  std::unordered_map<std::string, std::int64_t> StagingFiles() const;

  // Fetches every object that is not yet staged, the largest (by Stored) first, at most Parallelism at
  // once. A worker does not wait for the disk: the batch's threads write each verified object's data
  // to the disk while the downloads go on; when they end, all objects are flushed at once (flushes
  // that wait together share the file system's journal commits), then given their staged names, then
  // the staging folder is flushed once, and only then is `done` called. The first failed download
  // cancels the downloads in flight, starts no further one and is the batch's failure; what was
  // verified before it is staged all the same. A failed flush is the batch's failure too, and its
  // object is not staged. `done` may be empty. Each hash must occur once.
  void FetchAll(const std::vector<ObjectRef>& objects, const ByteCallback& onBytes, const DoneCallback& done,
                const CancellationToken& cancel);

  // The staged file of the object, fetched first unless it is already there. Up to MaxAttempts attempts
  // rotate over the mirrors from the preferred one; the mirror that succeeds becomes the preferred one.
  // Fails with UpdateException "Not enough disk space." on a full disk (at once), or "Could not download
  // a game file after 6 attempts." with the last failure nested; the caller's cancellation propagates.
  // A hash that is not 64 lower-case hex characters is an ArgumentException (it names files here).
  std::filesystem::path Fetch(const ObjectRef& object, const ByteCallback& onBytes, const CancellationToken& cancel);

  // One attempt against one mirror: resumes or (re)starts the part from `address`, checks its length,
  // and verifies (and decodes) it into the staged file. Failures are I/O errors with the texts the
  // attempt log shows, the HTTP client's errors, or brotli data errors.
  void DownloadOnce(const std::string& address, const ObjectRef& object, const ByteCallback& onBytes,
                    const CancellationToken& cancel);

  // The pause after `round` full rounds of failed attempts: the base doubled per round, at most 30 s,
  // times a jitter factor in [0.75, 1.25) from the process's shared random source.
  std::chrono::milliseconds Backoff(int round) const;

  // Deletes the file, when there is one, and withdraws its length through the callback.
  static void Discard(const std::filesystem::path& path, const ByteCallback& onBytes);

 private:
  // The verified objects of a FetchAll that are flushed and staged off the download workers.
  class Batch;

  // Fetch and DownloadOnce; with a batch, a verified object is handed to it (true) instead of being
  // flushed and staged on this thread.
  bool FetchInto(const ObjectRef& object, const ByteCallback& onBytes, const CancellationToken& cancel, Batch* batch);
  bool DownloadOnceInto(const std::string& address, const ObjectRef& object, const ByteCallback& onBytes,
                        const CancellationToken& cancel, Batch* batch);

  // Requests the object (from byte `have` when there is a part), judges the status before any body
  // byte, and writes the body into the part: appended to it, or from its start when there is nothing
  // to resume or the mirror sends the whole object. `hasher` (may be null) is given the part's bytes:
  // those it held, read once, then each written one. With `flush` the part is flushed to the disk and
  // closed; without, its write-back is started and it is returned open (none when no body came).
  io::FileHandle Transfer(const std::string& address, const std::filesystem::path& part, std::int64_t have,
                          const ObjectRef& object, const ByteCallback& onBytes, io::Sha256Hasher* hasher, bool flush,
                          const CancellationToken& cancel);
  // Decodes the complete brotli part into H + ".tmp", hashing as it goes, and places it as H; with a
  // batch, the verified output is handed to it instead (true).
  bool DecodeBrotli(const std::filesystem::path& part, const ObjectRef& object, const ByteCallback& onBytes,
                    const CancellationToken& cancel, Batch* batch);

  HttpClient& m_http;
  MirrorSet& m_mirrors;
  std::filesystem::path m_staging;
  std::chrono::milliseconds m_stallTimeout;
  std::chrono::milliseconds m_backoffBase;
};

}  // namespace orv::launcher::core::net
