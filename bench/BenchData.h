#pragma once
// Reproducible input for the benchmarks.
#include <cstddef>
#include <string>

namespace orv::bench {

// `size` pseudo-random bytes, the same for the same seed (a linear congruential sequence: cheap to
// make, and incompressible enough for hashing and transfer runs).
inline std::string Bytes(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  unsigned x = seed * 2'654'435'761u + 1;
  for (auto& c : s) {
    x = x * 1'103'515'245u + 12'345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace orv::bench
