#pragma once
// The process's entry: what this process is (a version query, an uninstaller, a second start, a
// hand-over, a preview or an ordinary start) and the command line it keeps for the application.
#include <string>
#include <vector>

namespace orv::launcher {

class Program {
 public:
  // The command-line arguments as main received them, without the executable's own path.
  static std::vector<std::string> Args;
};

}  // namespace orv::launcher
