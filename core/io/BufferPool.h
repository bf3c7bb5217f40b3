#pragma once
// Reusable byte buffers of one fixed size, shared by every thread: streaming work (hashing, copying,
// decoding) rents one per operation instead of allocating it, since mapping and faulting fresh pages
// for every small file costs more than the work on it. Keeps as many buffers as were ever in use at
// once, up to a few.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace orv::launcher::core::io {

class BufferPool {
 public:
  using Buffer = std::unique_ptr<std::byte[]>;

  explicit BufferPool(std::size_t bufferSize, std::size_t maxKept = 8) : m_size(bufferSize), m_maxKept(maxKept) {}
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  std::size_t BufferSize() const noexcept { return m_size; }
  Buffer Rent();
  void Return(Buffer buffer) noexcept;

  // One rented buffer, returned to its pool when it goes out of scope (also when an error unwinds).
  class Rental {
   public:
    explicit Rental(BufferPool& pool) : m_pool(pool), m_buffer(pool.Rent()) {}
    ~Rental() { m_pool.Return(std::move(m_buffer)); }
    Rental(const Rental&) = delete;
    Rental& operator=(const Rental&) = delete;
    std::byte* Data() const noexcept { return m_buffer.get(); }
    std::size_t Size() const noexcept { return m_pool.BufferSize(); }

   private:
    BufferPool& m_pool;
    Buffer m_buffer;
  };

 private:
  const std::size_t m_size;
  const std::size_t m_maxKept;
  std::mutex m_lock;
  std::vector<Buffer> m_free;
};

}  // namespace orv::launcher::core::io
