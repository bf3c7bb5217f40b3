// The launcher executable's entry point.
#include <cstdio>
#include <cstring>

#include "core/LauncherConfig.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      const auto& v = orv::launcher::core::LauncherConfig::LauncherVersion();
      std::printf("%d.%d.%d\n", v.Major(), v.Minor(), v.Build() < 0 ? 0 : v.Build());
      return 0;
    }
  }
  return 0;
}
