// A test library of the embedded set that others depend on: it keeps the order in which the set's
// libraries were loaded, each noting itself when the loader runs its constructor.
#include <string>

namespace {
std::string& Order() {
  static std::string order;
  return order;
}
}  // namespace

extern "C" void orvnative_note(const char* who) {
  if (!Order().empty()) Order() += ' ';
  Order() += who;
}

extern "C" const char* orvnative_order() { return Order().c_str(); }

__attribute__((constructor)) static void Loaded() { orvnative_note("a"); }
