// A test library that needs liborvnative_a.so: it loads only when that one was loaded before it (it
// carries no search path of its own).
extern "C" void orvnative_note(const char* who);

__attribute__((constructor)) static void Loaded() { orvnative_note("b"); }
