#pragma once
// Reproducible file contents for tests and benchmarks.
#include <cstddef>
#include <string>

namespace orv::tests {

// Incompressible bytes from a seeded generator: the same seed gives the same bytes.
std::string RandomBytes(std::size_t n, unsigned seed);
// Compressible text, so that brotli objects come out smaller than their content.
std::string CompressibleText(std::size_t n, unsigned seed);

}  // namespace orv::tests
