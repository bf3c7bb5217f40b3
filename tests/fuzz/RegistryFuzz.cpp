// The registry stand-in's hive file: whatever the file holds, reads never fail; a write keeps every
// key and value a readable hive had, or keeps a damaged file aside unchanged as ".bad" and starts
// from an empty hive, and what it writes reads back. A file read as a hive is a whole JSON text by the
// plain reading, so nothing after the hive is dropped unseen.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/Registry.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace orv::platform;
using orv::fuzz::Expect;
namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Every key of the hive by its path in lower case, with its values.
using Snapshot = std::map<std::string, RegistryEntries>;

void Walk(const Registry& registry, const std::string& key, Snapshot& out) {
  out[Lower(key)] = registry.ListValues(key);
  for (const auto& child : registry.ListSubKeys(key)) Walk(registry, key.empty() ? child : key + "\\" + child, out);
}

Snapshot Take(const Registry& registry) {
  Snapshot out;
  Walk(registry, "", out);
  return out;
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orv::fuzz::SandboxHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path file = orv::fuzz::SandboxHome() / "registry.json";
  fs::path bad = file;
  bad += ".bad";
  fs::remove(bad);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  Registry registry(file);
  Snapshot before = Take(registry);
  registry.SetValue("Software\\Fuzz", "probe", RegistryValue::DWord(7));
  Expect(Registry(file).GetValue("Software\\Fuzz", "probe") == RegistryValue::DWord(7), "a written value is lost");

  Snapshot after = Take(Registry(file));
  for (auto* snapshot : {&before, &after}) {
    if (auto found = snapshot->find("software\\fuzz"); found != snapshot->end())
      std::erase_if(found->second, [](const auto& entry) { return Lower(entry.first) == "probe"; });
  }
  if (fs::exists(bad)) {
    Expect(ReadBytes(bad) == orv::fuzz::Text(data, size), "the damaged file was not kept aside unchanged");
    Expect(before.size() == 1 && before.begin()->second.empty(), "a damaged hive read as holding something");
    return 0;
  }
  // The plain reading stops at 64 levels; a hive may go deeper.
  const auto nesting = std::count_if(data, data + size, [](std::uint8_t c) { return c == '[' || c == '{'; });
  const std::string_view text = orv::fuzz::Text(data, size);
  if (nesting <= orv::fuzz::JsonGrammar::MaxDepth && text.find_first_not_of(" \t\r\n") != std::string_view::npos)
    Expect(orv::fuzz::JsonGrammar::Parse(text).has_value(), "a file that is not a whole JSON text read as a hive");
  for (const auto& [key, values] : before) {
    auto found = after.find(key);
    Expect(found != after.end() && found->second == values, "a write lost or changed the key '" + key + "'");
  }
  return 0;
}
