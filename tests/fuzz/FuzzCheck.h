#pragma once
// What the fuzz targets share: a failed expectation ends the run with its reason (libFuzzer keeps the
// input as a crash), the input as text, and the agreement of the launcher's two strict JSON readers
// with the plain reading of JsonGrammar.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/Errors.h"
#include "core/JsonCursor.h"
#include "core/settings/RawJson.h"
#include "tests/fuzz/JsonGrammar.h"

namespace orv::fuzz {

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

inline void Expect(bool holds, const std::string& what) {
  if (!holds) Fail(what);
}

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Whether `read` accepts the text; a failure of any kind but JsonException escapes.
template <class Read>
bool AcceptsJson(Read&& read) {
  try {
    read();
    return true;
  } catch (const launcher::core::JsonException&) {
    return false;
  }
}

// The text's value by the plain reading; the cursor under every record reader and RawJson must agree
// with it on what is JSON.
inline std::optional<JsonValue> CheckJsonReaders(std::string_view text) {
  auto value = JsonGrammar::Parse(text);
  const bool cursor = AcceptsJson([&] { launcher::core::JsonCursor c(text); });
  const bool raw = AcceptsJson([&] { launcher::core::settings::RawJson::Parse(text); });
  Expect(cursor == value.has_value(), cursor ? "the cursor accepts what is not JSON" : "the cursor refuses JSON");
  Expect(raw == value.has_value(), raw ? "RawJson accepts what is not JSON" : "RawJson refuses JSON");
  return value;
}

}  // namespace orv::fuzz

namespace orv::fuzz {

// A home folder of the run's own, made once in the temporary folder and removed at exit, with every
// known-folder variable pointing into it: nothing a target writes reaches the real home.
inline const std::filesystem::path& SandboxHome() {
  static const std::filesystem::path home = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "orv-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a temporary home");
    const std::filesystem::path dir(pattern);
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / ".local/share").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    static const std::filesystem::path removeAtExit = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removeAtExit, ec);
    });
    return dir;
  }();
  return home;
}

}  // namespace orv::fuzz
