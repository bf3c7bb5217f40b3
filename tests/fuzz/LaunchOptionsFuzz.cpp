// The launcher's options file, held against the file's rules read independently: a document is read
// exactly when it is JSON, null or an object, and every occurrence of every member the launcher reads
// holds a value of its type; the last occurrence gives the value; what is written reads back the same.
#include <array>

#include "core/settings/LaunchOptions.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace orv::launcher::core::settings;
using orv::fuzz::Expect;
using orv::fuzz::JsonValue;

namespace {

constexpr std::array<const char*, 3> kModes{"Borderless", "Exclusive", "Windowed"};

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// A 32-bit integer written as one: an optional "-" and digits, no fraction or exponent.
std::optional<std::int32_t> Int32(const JsonValue& v) {
  if (v.kind != JsonValue::Kind::Number || v.text.find_first_of(".eE") != std::string::npos) return std::nullopt;
  const bool negative = v.text[0] == '-';
  long long magnitude = 0;
  for (std::size_t i = negative ? 1 : 0; i < v.text.size(); ++i) {
    magnitude = magnitude * 10 + (v.text[i] - '0');
    if (magnitude > 2147483648LL) return std::nullopt;
  }
  const long long value = negative ? -magnitude : magnitude;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<bool> Bool(const JsonValue& v) {
  if (v.kind == JsonValue::Kind::True) return true;
  if (v.kind == JsonValue::Kind::False) return false;
  return std::nullopt;
}

std::optional<std::int32_t> Mode(const JsonValue& v) {
  if (v.kind != JsonValue::Kind::String) return Int32(v);
  for (std::size_t i = 0; i < kModes.size(); ++i)
    if (EqualsIgnoringAsciiCase(v.text, kModes[i])) return static_cast<std::int32_t>(i);
  return std::nullopt;
}

// The options the rules give for a JSON object; none when a member makes the file unreadable.
std::optional<LaunchOptions> Expected(const JsonValue& object) {
  LaunchOptions o;
  for (const auto& [name, v] : object.members) {
    if (name == "OverrideDisplay" || name == "CloseLauncherOnPlay") {
      auto b = Bool(v);
      if (!b) return std::nullopt;
      name == "OverrideDisplay" ? o.SetOverrideDisplay(*b) : o.SetCloseLauncherOnPlay(*b);
    } else if (name == "Mode") {
      auto m = Mode(v);
      if (!m) return std::nullopt;
      o.SetMode(static_cast<WindowMode>(*m));
    } else if (name == "Width" || name == "Height" || name == "Monitor" || name == "GameWindowCount" ||
               name == "MaxDownloadParallelism") {
      auto n = Int32(v);
      if (!n) return std::nullopt;
      if (name == "Width") o.SetWidth(*n);
      else if (name == "Height") o.SetHeight(*n);
      else if (name == "Monitor") o.SetMonitor(*n);
      else if (name == "GameWindowCount") o.SetGameWindowCount(*n);
      else o.SetMaxDownloadParallelism(*n);
    }
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orv::fuzz::Text(data, size);
  const auto value = orv::fuzz::CheckJsonReaders(text);
  std::optional<LaunchOptions> read;
  const bool readable = orv::fuzz::AcceptsJson([&] { read = LaunchOptions::FromJsonText(text); });

  std::optional<LaunchOptions> expected;
  bool expectReadable = false;
  if (value && value->kind == JsonValue::Kind::Null) {
    expectReadable = true;
  } else if (value && value->kind == JsonValue::Kind::Object) {
    expected = Expected(*value);
    expectReadable = expected.has_value();
  }
  Expect(readable == expectReadable, readable ? "options read from a file the rules refuse"
                                              : "options refused from a file the rules accept");
  if (!readable || !read) {
    Expect(!expected, "the document null read as options");
    return 0;
  }
  const std::string written = read->ToJsonText();
  Expect(expected && expected->ToJsonText() == written, "the options read differ from the rules' reading");
  auto again = LaunchOptions::FromJsonText(written);
  Expect(again && again->ToJsonText() == written, "written options do not read back the same");
  return 0;
}
