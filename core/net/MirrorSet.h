#pragma once
// The update channel's mirror base URLs, in the configuration's order, and which of them to try first.
// One set lives as long as the update engine and is shared by its channel client and by every object
// downloader, so the mirror that last answered acceptably is where every later request starts.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::launcher::core::net {

class MirrorSet {
 public:
  // Each base ends with "/", so a relative path is appended directly. Preferred starts at 0.
  explicit MirrorSet(std::vector<std::string> urls) : m_urls(std::move(urls)) {}
  MirrorSet(const MirrorSet&) = delete;
  MirrorSet& operator=(const MirrorSet&) = delete;

  // Never changed after construction, so it is read from any thread without a lock.
  const std::vector<std::string>& Urls() const noexcept { return m_urls; }

  // Index into Urls of the mirror to try first. Read and written without a lock by parallel downloads
  // and the channel client; each read sees some index that was written, the last write wins.
  std::int32_t Preferred() const noexcept { return m_preferred.load(std::memory_order_relaxed); }

  // Records that the mirror with exactly this base answered acceptably: it becomes Preferred. A base
  // that is not in the set changes nothing.
  void Worked(std::string_view mirrorBase) noexcept;

 private:
  const std::vector<std::string> m_urls;
  std::atomic<std::int32_t> m_preferred{0};
};

}  // namespace orv::launcher::core::net
