#include "core/io/BufferPool.h"

namespace orv::launcher::core::io {

BufferPool::Buffer BufferPool::Rent() {
  {
    std::lock_guard lock(m_lock);
    if (!m_free.empty()) {
      Buffer buffer = std::move(m_free.back());
      m_free.pop_back();
      return buffer;
    }
  }
  return std::make_unique_for_overwrite<std::byte[]>(m_size);
}

void BufferPool::Return(Buffer buffer) noexcept {
  if (!buffer) return;
  try {
    std::lock_guard lock(m_lock);
    if (m_free.size() < m_maxKept) m_free.push_back(std::move(buffer));
  } catch (...) {
    // No room to keep it: the buffer is freed instead.
  }
}

}  // namespace orv::launcher::core::io
