// The launcher executable's entry point.
#include "app/Program.h"

int main(int argc, char** argv) {
  // Read once, first: after a self-update swap the system names the running image by another path.
  const auto exe = orv::launcher::Program::ExecutablePath(argc > 0 ? argv[0] : nullptr);
  return orv::launcher::Program::Main({argv + (argc > 0 ? 1 : 0), argv + argc}, exe);
}
