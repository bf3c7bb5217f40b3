#include "core/io/FileHash.h"

#include <fcntl.h>

#include <memory>
#include <mutex>
#include <vector>

#include "core/io/Sha256Hasher.h"

namespace orv::launcher::core::io::FileHash {

namespace {

// Chunk buffers returned by finished hashes, for the next ones; allocating 1 MiB per file would map and
// fault fresh pages for every small file of a verification. Keeps as many as were ever in use at once,
// up to a few.
class BufferPool {
 public:
  using Buffer = std::unique_ptr<std::byte[]>;

  Buffer Rent() {
    {
      std::lock_guard lock(m_lock);
      if (!m_free.empty()) {
        Buffer buffer = std::move(m_free.back());
        m_free.pop_back();
        return buffer;
      }
    }
    return std::make_unique_for_overwrite<std::byte[]>(ChunkSize);
  }

  void Return(Buffer buffer) {
    std::lock_guard lock(m_lock);
    if (m_free.size() < MaxKept) m_free.push_back(std::move(buffer));
  }

 private:
  static constexpr std::size_t MaxKept = 8;
  std::mutex m_lock;
  std::vector<Buffer> m_free;
};

BufferPool& Pool() {
  static BufferPool pool;
  return pool;
}

class Rental {
 public:
  Rental() : m_buffer(Pool().Rent()) {}
  ~Rental() { Pool().Return(std::move(m_buffer)); }
  Rental(const Rental&) = delete;
  Rental& operator=(const Rental&) = delete;
  std::byte* Data() const { return m_buffer.get(); }

 private:
  BufferPool::Buffer m_buffer;
};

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
  Rental buffer;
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
