// The game's settings blob: RawJson reads only JSON and writes what reads back the same; the store
// loads a blob or leaves it alone with a JSON error at most, and its save gives back every member
// exactly as it was read.
#include "core/settings/GameSettingsStore.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::settings;
using orv::fuzz::Expect;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orv::fuzz::SandboxHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orv::fuzz::Text(data, size);
  if (orv::fuzz::CheckJsonReaders(text)) {
    const std::string once = RawJson::Parse(text).Dump();
    Expect(RawJson::Parse(once).Dump() == once, "a rewritten document changes when rewritten again");
  }

  const PlayerPrefs prefs("Software\\Fuzz\\Blob");
  prefs.SetString("Settings", text);
  GameSettingsStore store(prefs);
  if (!orv::fuzz::AcceptsJson([&] { store.Load(); })) {
    Expect(!store.Loaded(), "a failed load leaves the store loaded");
    return 0;
  }
  if (!store.Loaded()) return 0;
  // The typed reads keep their ranges whatever the members hold.
  Expect(store.MaxFrameRate() >= 0 && store.MaxFrameRate() <= 8, "frame rate out of range");
  Expect(store.GrassLevel() >= 0 && store.GrassLevel() <= 5, "grass level out of range");
  Expect(store.ViewDistance() >= 0 && store.ViewDistance() <= 1, "view distance out of range");
  Expect(store.InterfaceScale() >= 0.5f && store.InterfaceScale() <= 1.5f, "interface scale out of range");

  const std::string before = store.Data().Dump();
  store.Save();
  Expect(prefs.GetString("Settings") == before, "the save changed members it did not touch");
  GameSettingsStore again(prefs);
  again.Load();
  Expect(again.Loaded() && again.Data().Dump() == before, "a saved blob does not load back the same");
  return 0;
}
