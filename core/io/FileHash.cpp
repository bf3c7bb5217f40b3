#include "core/io/FileHash.h"

#include <fcntl.h>

#include "core/io/BufferPool.h"
#include "core/io/Sha256Hasher.h"

namespace orv::launcher::core::io::FileHash {

namespace {

// Chunk buffers returned by finished hashes, for the next ones.
BufferPool& Pool() {
  static BufferPool pool(ChunkSize);
  return pool;
}

}  // namespace

FileHandle OpenSequential(const std::filesystem::path& path) {
  FileHandle file = FileHandle::Open(path, O_RDONLY);
  // Only a hint: a file system that ignores it reads the same bytes.
  (void)::posix_fadvise(file.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return file;
}

std::string Sha256(const std::filesystem::path& path, const ByteCallback& onBytes, const CancellationToken& token) {
  FileHandle file = OpenSequential(path);
  return Sha256(file, onBytes, token);
}

std::string Sha256(FileHandle& file, const ByteCallback& onBytes, const CancellationToken& token) {
  Sha256Hasher hasher;
  BufferPool::Rental buffer(Pool());
  for (;;) {
    token.ThrowIfCancellationRequested();
    std::size_t n = file.Read(buffer.Data(), ChunkSize);
    if (n == 0) break;
    hasher.Append(buffer.Data(), n);
    if (onBytes) onBytes(static_cast<std::int64_t>(n));
  }
  return hasher.FinishHex();
}

}  // namespace orv::launcher::core::io::FileHash
