// A second launcher writing the game's preferences at the same time as a test does:
//   <key> <prefix> <count> <value>    sets the int preferences <prefix>0 ... <prefix><count - 1> of the
//                                     key to <value>, one write each
// Exits 0 when every write went through, 1 on the first failure (after saying why on stderr).
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "core/settings/PlayerPrefs.h"

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc != 5) return 64;
  orv::launcher::core::settings::PlayerPrefs prefs(argv[1]);
  const std::string prefix = argv[2];
  const int count = std::stoi(argv[3]);
  const int value = std::stoi(argv[4]);
  try {
    for (int i = 0; i < count; ++i) prefs.SetInt(prefix + std::to_string(i), value);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "prefs writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
