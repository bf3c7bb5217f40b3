// A test library that needs a library nobody ships, so the loader always refuses it.
extern "C" int orvnative_gone();

extern "C" int orvnative_c() { return orvnative_gone(); }
