#pragma once
// Sums of sizes taken from signed documents: the sizes are any 64-bit values a publisher wrote, so a
// sum stops at the end of the range instead of overflowing.
#include <cstdint>
#include <limits>

namespace orv::launcher::core::Saturating {

constexpr std::int64_t Add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace orv::launcher::core::Saturating
