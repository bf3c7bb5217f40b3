/*
 * Finds a working mirror's index by comparing base URLs in order.
 */
#include "core/net/MirrorSet.h"

namespace orv::launcher::core::net {

void MirrorSet::Worked(std::string_view mirrorBase) noexcept {
  for (std::size_t i = 0; i < m_urls.size(); ++i) {
    if (m_urls[i] == mirrorBase) {
      // Relaxed order suffices: the index publishes no other data.
      m_preferred.store(static_cast<std::int32_t>(i), std::memory_order_relaxed);
      return;
    }
  }
}

}  // namespace orv::launcher::core::net
