/*
 * Keeps named int, float and string values in the prefs file belonging to a key, each as an entry
 * of name, type tag and text. The getters go through Lookup and the setters through Store, so both
 * sides meet only in the file; the object itself contributes just its key path. Numbers are stored
 * as plain text and strings as Base64 of their bytes. MigrateLegacy fills gaps in a target from
 * one earlier key and leaves a marker entry, which makes later calls stop early.
 */
#include "core/settings/PlayerPrefs.h"

#include <charconv>
#include <unordered_set>

#include "core/Base64.h"
#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/Log.h"
#include "core/settings/PrefsFile.h"

namespace orv::launcher::core::settings {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Decodes UTF-8 the way the engine's runtime does: each maximal ill-formed subsequence becomes one
// U+FFFD, so the text is always valid UTF-8 afterwards.
std::string DecodeUtf8(const std::uint8_t* p, size_t n) {
  std::string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    std::uint8_t b = p[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    size_t need = 0;
    // E0 and F0 raise the lower bound to refuse overlong forms, ED lowers the upper one to refuse
    // surrogates, and F4 does so to stop at U+10FFFF. C0 and C1 could only start overlong forms,
    // so they count as invalid lead bytes.
    std::uint8_t lo = 0x80, hi = 0xBF;  // the range of the first continuation byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    for (size_t k = 0; k < need; ++k, ++j) {
      std::uint8_t min = k == 0 ? lo : std::uint8_t(0x80);
      std::uint8_t max = k == 0 ? hi : std::uint8_t(0xBF);
      // Stops on the offending byte without consuming it, so it is decoded afresh. E2 82 41 gives
      // one U+FFFD for the first two bytes and then "A".
      if (j >= n || p[j] < min || p[j] > max) break;
    }
    if (j - i == need + 1) {
      out.append(reinterpret_cast<const char*>(p + i), need + 1);
    } else {
      out += kReplacement;
    }
    i = j;
  }
  return out;
}

constexpr std::string_view kInt = "int";
constexpr std::string_view kFloat = "float";
constexpr std::string_view kString = "string";

// The stored text of the value when it has that type; absent when there is no file.
std::optional<std::string> Lookup(const std::string& key, std::string_view name, std::string_view type) {
  const std::optional<PrefsFile::Entries> entries = PrefsFile(PrefsFile::ForKey(key)).Read();
  if (!entries) return std::nullopt;
  const PrefsFile::Entry* entry = PrefsFile::Find(*entries, name);
  // A value stored under another type reads as absent; nothing is converted between types.
  if (!entry || entry->Type != type) return std::nullopt;
  return entry->Text;
}

void Store(const std::string& key, std::string_view name, std::string_view type, std::string text) {
  PrefsFile::Entry entry{std::string(name), std::string(type), std::move(text)};
  PrefsFile(PrefsFile::ForKey(key)).Edit([&](PrefsFile::Entries& entries) {
    PrefsFile::Put(entries, entry);
    // The result tells Edit whether the entries changed; MigrateLegacy answers false where it
    // leaves them alone.
    return true;
  });
}

}  // namespace

std::uint32_t PlayerPrefs::Hash(std::string_view name) {
  std::uint32_t h = 5381;
  // Wraps modulo 2^32. The cast keeps bytes from 0x80 up from being sign-extended where char is
  // signed. For "a": 5381 * 33 = 177573, xor 97 = 177604, so ValueName gives "a_h177604".
  for (char c : name) h = (h * 33u) ^ static_cast<std::uint8_t>(c);
  return h;
}

std::string PlayerPrefs::ValueName(std::string_view name) {
  return std::string(name) + "_h" + Invariant::Format(Hash(name));
}

std::filesystem::path PlayerPrefs::File() const { return PrefsFile::ForKey(m_keyPath); }

std::optional<std::string> PlayerPrefs::GetString(std::string_view name) const {
  auto text = Lookup(m_keyPath, name, kString);
  if (!text) return std::nullopt;
  auto bytes = Base64::Decode(*text);
  if (!bytes) return std::nullopt;
  // Ill-formed bytes are replaced only here, on reading; SetString encodes the bytes as given.
  return DecodeUtf8(bytes->data(), bytes->size());
}

void PlayerPrefs::SetString(std::string_view name, std::string_view value) const {
  Store(m_keyPath, name, kString, Base64::Encode(value));
}

std::optional<std::int32_t> PlayerPrefs::GetInt(std::string_view name) const {
  auto text = Lookup(m_keyPath, name, kInt);
  return text ? Invariant::ParseInt32(*text) : std::nullopt;
}

void PlayerPrefs::SetInt(std::string_view name, std::int32_t value) const {
  Store(m_keyPath, name, kInt, Invariant::Format(value));
}

std::optional<float> PlayerPrefs::GetFloat(std::string_view name) const {
  auto text = Lookup(m_keyPath, name, kFloat);
  if (!text || text->empty()) return std::nullopt;
  float value = 0;
  const char* end = text->data() + text->size();
  auto [at, error] = std::from_chars(text->data(), end, value);
  // The whole text must be one number in float range: "1.5x" stops at the "x" and gives none.
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

void PlayerPrefs::SetFloat(std::string_view name, float value) const {
  char buffer[64];
  // Without a precision this yields the shortest text that reads back as the same float, whatever
  // the locale. No terminator is written, so the string is built up to result.ptr.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  Store(m_keyPath, name, kFloat, std::string(buffer, result.ptr));
}

bool PlayerPrefs::MigrateLegacy(const std::string& target, const std::optional<std::vector<std::string>>& sources) {
  try {
    const std::vector<std::string>& candidates = sources ? *sources : LegacyKeys;
    std::optional<std::string> source;
    std::size_t count = 0;
    // What the target lacks is decided under the same lock that writes it: a value the game or a
    // second launcher stored meanwhile is seen, and kept.
    PrefsFile(PrefsFile::ForKey(target)).Edit([&](PrefsFile::Entries& entries) {
      if (PrefsFile::Find(entries, MigrationMarker)) return false;
      for (const auto& key : candidates) {
        auto values = PrefsFile(PrefsFile::ForKey(key)).Read();
        // The first candidate with a file is the only one used, even if it adds nothing. When none
        // has a file no marker is written, so a later call looks again.
        if (!values) continue;
        // The names the target has, looked up in constant time: an earlier project may bring tens of
        // thousands of values.
        std::unordered_set<std::string> present;
        present.reserve(entries.size() + values->size());
        for (const auto& entry : entries) present.insert(entry.Name);
        for (auto& value : *values) {
          // The insert also catches a name repeated within the source, whose first entry wins. It
          // copies the name, so it must come before the move below.
          if (!present.insert(value.Name).second) continue;
          entries.push_back(std::move(value));
          ++count;
        }
        entries.push_back({std::string(MigrationMarker), std::string(kInt), "1"});
        source = key;
        return true;
      }
      return false;
    });
    // Reached only if Edit did not throw; a failed edit goes to the handler and returns false even
    // when a source had been chosen.
    if (!source) return false;
    Log::Write("INFO", "prefs: carried " + Invariant::Format(static_cast<std::uint64_t>(count)) + " value(s) from HKCU\\" +
                           *source + " to HKCU\\" + target);
    return true;
  } catch (...) {
    std::string message;
    try {
      // Throws again inside this handler so that the inner catch can take the message from the
      // converted exception. The failure is logged and does not reach the caller.
      RethrowAsCore();
    } catch (...) {
      message = ExceptionMessage(std::current_exception());
    }
    Log::Warn("prefs: legacy carry-over failed: " + message);
    return false;
  }
}

}  // namespace orv::launcher::core::settings
