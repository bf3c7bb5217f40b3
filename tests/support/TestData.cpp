/*
 * Fills strings from an mt19937 seeded on each call, so the result depends only on the arguments;
 * the text overshoots by whole lines, then is cut.
 */
#include "tests/support/TestData.h"

#include <random>

namespace orv::tests {

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(random());
  return s;
}

std::string CompressibleText(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s;
  while (s.size() < n) s += "entry " + std::to_string(random() % 1000) + " of the game data\n";
  s.resize(n);
  return s;
}

}  // namespace orv::tests
