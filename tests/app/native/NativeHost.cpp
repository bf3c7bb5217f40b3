// Runs the native bootstrap the way the launcher does, over the test libraries embedded in this
// executable, and prints the order in which they were loaded ("none" when nothing was).
//   orv_native_host <set> <exe folder> <log folder>
// <set> is "good" (liborvnative_a and liborvnative_b) or "broken" (liborvnative_c, which never loads).
// A failure that ends the start is printed to standard error with exit code 1.
#include <dlfcn.h>

#include <cstdio>
#include <exception>
#include <string>

#include "app/services/NativeBootstrap.h"
#include "core/Errors.h"
#include "core/Log.h"

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  namespace NativeBootstrap = orv::launcher::services::NativeBootstrap;
  orv::launcher::core::Log::Init(argv[3]);
  const std::string set = argv[1];
  try {
    NativeBootstrap::Run(argv[2], set == "broken" ? QStringLiteral(":/broken/native") : NativeBootstrap::Resources);
  } catch (...) {
    std::fprintf(stderr, "%s\n", orv::launcher::core::ExceptionText(std::current_exception()).c_str());
    return 1;
  }
  auto order = reinterpret_cast<const char* (*)()>(::dlsym(RTLD_DEFAULT, "orvnative_order"));
  std::printf("%s\n", order != nullptr ? order() : "none");
  return 0;
}
