#pragma once
// The game engine's player preferences: values of one key in the current user's registry hive, named
// and encoded exactly as the engine does, so the game reads what the launcher writes and the other way
// round. Every operation opens the hive, does its work and lets go; nothing is cached.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::launcher::core::settings {

class PlayerPrefs {
 public:
  // The keys of earlier projects whose preferences MigrateLegacy carries over, tried in order.
  static inline const std::vector<std::string> LegacyKeys{"Software\\Draskel\\Orvandel"};
  // Written into the game's key once the carry-over is done (a DWORD 1, under this plain name).
  static constexpr std::string_view MigrationMarker = "Kelto.MigratedFrom.Draskel";

  explicit PlayerPrefs(std::string keyPath) : m_keyPath(std::move(keyPath)) {}
  const std::string& KeyPath() const { return m_keyPath; }

  // The engine's hash of a preference name: h = 5381, then h = (h * 33) ^ byte over its UTF-8 bytes.
  static std::uint32_t Hash(std::string_view name);
  // The registry value name of a preference: name + "_h" + the unsigned decimal of Hash(name).
  static std::string ValueName(std::string_view name);

  // A text preference: a binary value of UTF-8 bytes ended by one 0 byte. Reads the bytes up to the
  // first 0 (all when there is none), malformed UTF-8 becoming U+FFFD; any other kind reads as absent.
  std::optional<std::string> GetString(std::string_view name) const;
  void SetString(std::string_view name, std::string_view value) const;
  // An integer preference: a DWORD; any other kind (a QWORD among them) reads as absent.
  std::optional<std::int32_t> GetInt(std::string_view name) const;
  void SetInt(std::string_view name, std::int32_t value) const;

  // Copies the values of the first existing key of `sources` (LegacyKeys when none are given) into
  // `target` under their stored names and kinds, leaving every value the target already has alone,
  // then writes the marker. Creates `target` on every call. False when the marker was already there,
  // when no source key exists (no marker then, so a later start looks again) or on failure, which is
  // logged and never thrown.
  static bool MigrateLegacy(const std::string& target,
                            const std::optional<std::vector<std::string>>& sources = std::nullopt);

 private:
  std::string m_keyPath;
};

}  // namespace orv::launcher::core::settings
