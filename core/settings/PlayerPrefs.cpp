#include "core/settings/PlayerPrefs.h"

#include <algorithm>

#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/Log.h"
#include "platform/Registry.h"

namespace orv::launcher::core::settings {

using platform::Registry;
using platform::RegistryValue;
using platform::RegistryValueKind;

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

// Registry failures arrive as std::system_error; callers see the core's exception kinds.
template <typename F>
auto Converting(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    RethrowAsCore();
  }
}

}  // namespace

std::uint32_t PlayerPrefs::Hash(std::string_view name) {
  std::uint32_t h = 5381;
  for (char c : name) h = (h * 33u) ^ static_cast<std::uint8_t>(c);
  return h;
}

std::string PlayerPrefs::ValueName(std::string_view name) {
  return std::string(name) + "_h" + Invariant::Format(Hash(name));
}

std::optional<std::string> PlayerPrefs::GetString(std::string_view name) const {
  auto value = Converting([&] { return Registry::CurrentUser().GetValue(m_keyPath, ValueName(name)); });
  if (!value || value->Kind != RegistryValueKind::Binary) return std::nullopt;
  const auto& bytes = value->Bytes;
  auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t(0));
  return DecodeUtf8(bytes.data(), static_cast<size_t>(end - bytes.begin()));
}

void PlayerPrefs::SetString(std::string_view name, std::string_view value) const {
  std::vector<std::uint8_t> bytes(value.begin(), value.end());
  bytes.push_back(0);
  Converting([&] { Registry::CurrentUser().SetValue(m_keyPath, ValueName(name), RegistryValue::Binary(bytes)); });
}

std::optional<std::int32_t> PlayerPrefs::GetInt(std::string_view name) const {
  auto value = Converting([&] { return Registry::CurrentUser().GetValue(m_keyPath, ValueName(name)); });
  if (!value || value->Kind != RegistryValueKind::DWord) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value->Number));
}

void PlayerPrefs::SetInt(std::string_view name, std::int32_t value) const {
  auto dword = RegistryValue::DWord(static_cast<std::uint32_t>(value));
  Converting([&] { Registry::CurrentUser().SetValue(m_keyPath, ValueName(name), dword); });
}

bool PlayerPrefs::MigrateLegacy(const std::string& target, const std::optional<std::vector<std::string>>& sources) {
  try {
    Registry hive = Registry::CurrentUser();
    hive.CreateKey(target);
    if (hive.GetValue(target, std::string(MigrationMarker))) return false;

    const std::vector<std::string>& candidates = sources ? *sources : LegacyKeys;
    auto source = std::find_if(candidates.begin(), candidates.end(), [&](const std::string& key) { return hive.KeyExists(key); });
    if (source == candidates.end()) return false;

    // The values the target lacks, then the marker, in one write: a failure leaves neither, and
    // the next start tries again.
    platform::RegistryEntries carried;
    for (auto& [name, value] : hive.ListValues(*source)) {
      if (!hive.GetValue(target, name)) carried.emplace_back(name, value);
    }
    size_t count = carried.size();
    carried.emplace_back(std::string(MigrationMarker), RegistryValue::DWord(1));
    hive.SetValues(target, carried);

    Log::Write("INFO", "prefs: carried " + Invariant::Format(static_cast<std::uint64_t>(count)) + " value(s) from HKCU\\" +
                           *source + " to HKCU\\" + target);
    return true;
  } catch (...) {
    std::string message;
    try {
      RethrowAsCore();
    } catch (...) {
      message = ExceptionMessage(std::current_exception());
    }
    Log::Warn("prefs: legacy carry-over failed: " + message);
    return false;
  }
}

}  // namespace orv::launcher::core::settings
