// A library that is never shipped with the set: whatever needs it cannot be loaded.
extern "C" int orvnative_gone() { return 1; }
