// One swap, or one swap and its undo, of a launcher file in a process of its own, so that a test can
// end it before any file-system step and look at what a kill at that moment leaves.
//
//   orv_swap_driver swap <staged new image> <launcher path>
//   orv_swap_driver swap-undo <staged new image> <launcher path>
//
// ORV_CRASH_AT=<n> ends the process with exit code 86 just before its n-th file-system step;
// ORV_CRASH_COUNTS=<file> writes the number of steps of a run that was not ended.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "core/Errors.h"
#include "core/io/SafeFs.h"
#include "core/update/SelfUpdater.h"

using namespace orv::launcher::core;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: orv_swap_driver swap|swap-undo <staged> <exe>\n";
    return 2;
  }
  const std::string mode = argv[1];
  const long crashAt = std::getenv("ORV_CRASH_AT") ? std::atol(std::getenv("ORV_CRASH_AT")) : 0;
  static std::atomic<long> steps{0};
  io::SafeFs::SetFaultForTests([crashAt](std::string_view, const std::filesystem::path&) {
    if (++steps == crashAt) _exit(86);
  });
  try {
    auto swap = update::SelfUpdater::Swap(argv[2], argv[3]);
    if (mode == "swap-undo") update::SelfUpdater::Undo(swap);
  } catch (const std::exception& e) {
    std::cerr << ExceptionText(e) << "\n";
    return 1;
  }
  if (const char* file = std::getenv("ORV_CRASH_COUNTS")) std::ofstream(file) << steps.load() << '\n';
  return 0;
}
