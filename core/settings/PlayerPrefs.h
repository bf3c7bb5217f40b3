#pragma once
// The game engine's player preferences, kept where and as the engine's Linux player keeps them (the
// prefs file of PrefsFile, for the key's company and product), so the game reads what the launcher
// writes and the other way round. Every operation reads the file, does its work and lets go; nothing
// is cached. A value of another type than asked for reads as absent, and so does every value of a
// file that is missing; setters replace a value of any type in its place. A damaged file
// (InvalidDataException) or one that cannot be read (IoException) fails getters and setters alike,
// as a registry error would, and is never changed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::launcher::core::settings {

class PlayerPrefs {
 public:
  // The keys of earlier projects whose preferences MigrateLegacy carries over, tried in order.
  static inline const std::vector<std::string> LegacyKeys{"Software\\Draskel\\Orvandel"};
  // Written into the game's preferences once the carry-over is done (an int 1).
  static constexpr std::string_view MigrationMarker = "Kelto.MigratedFrom.Draskel";

  explicit PlayerPrefs(std::string keyPath) : m_keyPath(std::move(keyPath)) {}
  const std::string& KeyPath() const { return m_keyPath; }

  // The engine's hash of a preference name: h = 5381, then h = (h * 33) ^ byte over its UTF-8 bytes.
  // Only the Windows registry form names values by it; the Linux prefs file uses plain names.
  static std::uint32_t Hash(std::string_view name);
  // The Windows registry value name of a preference: name + "_h" + the unsigned decimal of Hash(name).
  static std::string ValueName(std::string_view name);

  // The prefs file of KeyPath, as the environment gives it now.
  std::filesystem::path File() const;

  // A "string" value: the Base64 of the text's UTF-8 bytes. Malformed UTF-8 reads as U+FFFD, a text
  // that is not Base64 as absent.
  std::optional<std::string> GetString(std::string_view name) const;
  void SetString(std::string_view name, std::string_view value) const;
  // An "int" value: a decimal 32-bit integer; any other text reads as absent.
  std::optional<std::int32_t> GetInt(std::string_view name) const;
  void SetInt(std::string_view name, std::int32_t value) const;
  // A "float" value: decimal text, written as the shortest that reads back as the same value.
  std::optional<float> GetFloat(std::string_view name) const;
  void SetFloat(std::string_view name, float value) const;
  // Setters also throw IoException for a file that cannot be written and ArgumentException for a
  // name or text the file cannot hold; the file then stays as it was.

  // Copies the values of the first existing prefs file of the keys `sources` (LegacyKeys when none
  // are given) into the file of `target` as they are stored, leaving every value the target already
  // has alone, and writes the marker, all in one locked step, so a second launcher doing the same at
  // once copies nothing twice. Creates the target's file when it is missing. False when the marker
  // was already there, when no source file exists (no marker then, so a later start looks again) or
  // on failure, which is logged and never thrown.
  static bool MigrateLegacy(const std::string& target,
                            const std::optional<std::vector<std::string>>& sources = std::nullopt);

 private:
  std::string m_keyPath;
};

}  // namespace orv::launcher::core::settings
