#pragma once
// The game's own settings blob: the JSON text the game keeps in its preference "Settings". The store
// loads it, gives typed access (with defaults and ranges) to the members the launcher edits, applies
// the launcher's quality presets and writes the blob back with everything else exactly as it was.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/settings/PlayerPrefs.h"
#include "core/settings/RawJson.h"

namespace orv::launcher::core::settings {

class GameSettingsStore {
 public:
  // The blob version this launcher understands; any other is left alone.
  static constexpr std::int32_t BlobVersion = 7;

  static constexpr std::array<std::string_view, 9> FrameRateLabels{"Unlimited", "VSync", "30", "40", "50",
                                                                   "60",        "90",    "120", "140"};
  static constexpr std::array<std::string_view, 5> AntiAliasingLabels{"Auto", "Off", "2x", "4x", "8x"};
  static constexpr std::array<std::string_view, 4> LightingLabels{"Lite", "Classic", "Classic HD", "Modern"};
  static constexpr std::array<std::string_view, 6> GrassLabels{"None", "Very Low", "Low",
                                                               "Medium", "High", "Very High"};
  static constexpr std::array<std::string_view, 6> PresetLabels{"Very Low", "Low",       "Medium",
                                                                "High",     "Very High", "Ultra"};
  static constexpr std::array<std::string_view, 8> DamageViewLabels{
      "Show All", "Combine 1", "Combine 2", "Combine 3", "Limit 15", "Limit 10", "Limit 5", "Hide All"};

  explicit GameSettingsStore(settings::PlayerPrefs prefs);

  const settings::PlayerPrefs& PlayerPrefs() const { return m_prefs; }
  RawJson& Data() { return m_data; }
  const RawJson& Data() const { return m_data; }
  bool Loaded() const { return m_loaded; }

  // Reads "Settings". A missing blob, one that is not strict JSON, not an object, or of another
  // version leaves the store empty and not loaded without an error; a "Version" that is not a 32-bit
  // integer written as such throws JsonException. A prefs file that is damaged or cannot be read
  // fails the load with PlayerPrefs' error (InvalidDataException, IoException).
  void Load();
  // Writes the blob back as compact JSON with "Version" 7. InvalidOperationException when not loaded;
  // the errors of PlayerPrefs' setters (a damaged or unwritable prefs file) propagate, as they do from
  // SetQualityLevel.
  void Save();

  // The member when it is true or false, else `fallback`.
  bool GetBool(std::string_view key, bool fallback) const;
  // The member when it is a number: an integer in range as it is, any other number truncated toward
  // zero and limited to the 32-bit range; else `fallback`.
  std::int32_t GetInt(std::string_view key, std::int32_t fallback) const;
  // The member when it is a number, as the nearest single-precision value; else `fallback`.
  float GetFloat(std::string_view key, float fallback) const;
  // Stores the value widened exactly to double (a single-precision 0.6 is 0.6000000238418579).
  void SetFloat(std::string_view key, float value);

  std::int32_t MaxFrameRate() const;
  void SetMaxFrameRate(std::int32_t value);
  std::int32_t AntiAliasing() const;
  void SetAntiAliasing(std::int32_t value);
  std::int32_t LightingMode() const;
  void SetLightingMode(std::int32_t value);
  std::int32_t GrassLevel() const;
  void SetGrassLevel(std::int32_t value);
  std::int32_t DamageViewMode() const;
  void SetDamageViewMode(std::int32_t value);
  float ViewDistance() const;
  void SetViewDistance(float value);
  float InterfaceScale() const;
  void SetInterfaceScale(float value);
  // "LiteMode" = value and "LiteModeSetted" = true.
  void SetLiteMode(bool value);
  // Writes the engine's quality preference "UnityGraphicsQuality" at once (0 to 5), loaded or not;
  // nothing does nothing.
  void SetQualityLevel(std::optional<std::int32_t> value);

  // One of the launcher's quality presets (moved into 0 to 5): the quality preference now, and the
  // blob members in memory; nothing is saved.
  void ApplyPreset(std::int32_t preset);

 private:
  std::int32_t GetIntIn(std::string_view key, std::int32_t fallback, std::int32_t low, std::int32_t high) const;
  void SetIntIn(std::string_view key, std::int32_t value, std::int32_t low, std::int32_t high);

  settings::PlayerPrefs m_prefs;
  RawJson m_data = RawJson::Object();
  bool m_loaded = false;
};

}  // namespace orv::launcher::core::settings
