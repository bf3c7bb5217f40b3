/*
 * Keeps the game's settings blob in memory between Load and Save. Load parses the preference text
 * into m_data, the getters and setters work on that object, and Save writes it back, so members
 * nobody set are carried along. Only Save demands a loaded blob; before that the getters see an
 * empty object and return their fallbacks. The quality level is the exception: it goes straight to
 * the preferences, without Save.
 */
#include "core/settings/GameSettingsStore.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Errors.h"
#include "core/Invariant.h"

namespace orv::launcher::core::settings {

namespace {

constexpr std::string_view kSettings = "Settings";
constexpr std::string_view kQuality = "UnityGraphicsQuality";

// Truncates toward zero and limits to the 32-bit range; the number is never NaN (JSON has none).
std::int32_t TruncateToInt32(double value) {
  // Both limits are exact as doubles, and clamping must precede the cast, since converting an
  // out-of-range double is undefined. So 2.9 gives 2, -2.9 gives -2 and 1e12 gives 2147483647.
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(std::trunc(value), kMin, kMax));
}

}  // namespace

GameSettingsStore::GameSettingsStore(settings::PlayerPrefs prefs) : m_prefs(std::move(prefs)) {}

void GameSettingsStore::Load() {
  std::optional<std::string> text = m_prefs.GetString(kSettings);
  // Resetting before the parse means that every early return below, and the throw, leaves an empty
  // store instead of the previous blob.
  m_loaded = false;
  m_data = RawJson::Object();
  if (!text) return;

  RawJson parsed;
  try {
    parsed = RawJson::Parse(*text);
  } catch (const JsonException&) {
    return;  // the game will write a fresh blob; nothing here to edit
  }
  if (!parsed.IsObject()) return;
  const RawJson* version = parsed.Find("Version");
  if (!version || version->IsNull()) return;

  std::optional<std::int32_t> number;
  if (version->IsNumber() && version->IsIntegerText()) number = Invariant::ParseInt32(version->NumberText());
  // A wrong kind of version is an error, but another number is not: the text "7" throws, while 8
  // returns quietly with nothing loaded.
  if (!number) throw JsonException("The game settings' \"Version\" is not a 32-bit integer.");
  if (*number != BlobVersion) return;
  m_data = std::move(parsed);
  m_loaded = true;
}

void GameSettingsStore::Save() {
  // Without this check, an empty or barely filled object would replace the blob the game wrote.
  if (!m_loaded) throw InvalidOperationException("No game settings yet; start the game once first.");
  // Load admitted only this version, but Data() hands out the object for editing, so the member is
  // set again.
  m_data.Set("Version", RawJson::Integer(BlobVersion));
  m_prefs.SetString(kSettings, m_data.Dump());
}

bool GameSettingsStore::GetBool(std::string_view key, bool fallback) const {
  const RawJson* value = m_data.Find(key);
  // Nothing is converted: a stored 1 gives the fallback, not true.
  return value && value->IsBool() ? value->AsBool() : fallback;
}

std::int32_t GameSettingsStore::GetInt(std::string_view key, std::int32_t fallback) const {
  const RawJson* value = m_data.Find(key);
  // Integers within the 32-bit range are exact as doubles, so one path serves both rules.
  return value && value->IsNumber() ? TruncateToInt32(value->AsDouble()) : fallback;
}

float GameSettingsStore::GetFloat(std::string_view key, float fallback) const {
  const RawJson* value = m_data.Find(key);
  return value && value->IsNumber() ? value->AsFloat() : fallback;
}

void GameSettingsStore::SetFloat(std::string_view key, float value) {
  m_data.Set(key, RawJson::Number(static_cast<double>(value)));
}

std::int32_t GameSettingsStore::GetIntIn(std::string_view key, std::int32_t fallback, std::int32_t low,
                                         std::int32_t high) const {
  // The limits apply on reading too, without changing the blob: a stored MaxFrameRate of 12 reads
  // as 8 and stays 12 until it is set.
  return std::clamp(GetInt(key, fallback), low, high);
}

void GameSettingsStore::SetIntIn(std::string_view key, std::int32_t value, std::int32_t low, std::int32_t high) {
  m_data.Set(key, RawJson::Integer(std::clamp(value, low, high)));
}

// The integer ranges from here on match the index ranges of the label arrays in the header, such
// as 0 to 8 for the nine FrameRateLabels, so a range and its array must change together.
std::int32_t GameSettingsStore::MaxFrameRate() const { return GetIntIn("MaxFrameRate", 1, 0, 8); }
void GameSettingsStore::SetMaxFrameRate(std::int32_t value) { SetIntIn("MaxFrameRate", value, 0, 8); }
std::int32_t GameSettingsStore::AntiAliasing() const { return GetIntIn("AntiAliasing", 0, 0, 4); }
void GameSettingsStore::SetAntiAliasing(std::int32_t value) { SetIntIn("AntiAliasing", value, 0, 4); }
std::int32_t GameSettingsStore::LightingMode() const { return GetIntIn("LightingMode", 3, 0, 3); }
void GameSettingsStore::SetLightingMode(std::int32_t value) { SetIntIn("LightingMode", value, 0, 3); }
std::int32_t GameSettingsStore::GrassLevel() const { return GetIntIn("GrassLevel", 3, 0, 5); }
void GameSettingsStore::SetGrassLevel(std::int32_t value) { SetIntIn("GrassLevel", value, 0, 5); }
std::int32_t GameSettingsStore::DamageViewMode() const { return GetIntIn("DamageViewMode", 0, 0, 7); }
void GameSettingsStore::SetDamageViewMode(std::int32_t value) { SetIntIn("DamageViewMode", value, 0, 7); }

float GameSettingsStore::ViewDistance() const { return std::clamp(GetFloat("ViewDistance", 0.6f), 0.0f, 1.0f); }
void GameSettingsStore::SetViewDistance(float value) { SetFloat("ViewDistance", std::clamp(value, 0.0f, 1.0f)); }
float GameSettingsStore::InterfaceScale() const { return std::clamp(GetFloat("InterfaceScale", 1.0f), 0.5f, 1.5f); }
void GameSettingsStore::SetInterfaceScale(float value) { SetFloat("InterfaceScale", std::clamp(value, 0.5f, 1.5f)); }

void GameSettingsStore::SetLiteMode(bool value) {
  m_data.Set("LiteMode", RawJson::Bool(value));
  // Set to true even when lite mode is being turned off.
  m_data.Set("LiteModeSetted", RawJson::Bool(true));
}

void GameSettingsStore::SetQualityLevel(std::optional<std::int32_t> value) {
  if (!value) return;
  m_prefs.SetInt(kQuality, std::clamp(*value, 0, 5));
}

void GameSettingsStore::ApplyPreset(std::int32_t preset) {
  const std::int32_t p = std::clamp(preset, 0, 5);
  // This is the only step that writes to the preferences, and it comes first: if it throws, no
  // blob member has changed yet. The rest needs a later Save to last.
  SetQualityLevel(p);
  // Presets 0 to 5 give the lighting modes 0, 1, 1, 2, 3 and 3.
  SetLightingMode(p == 0 ? 0 : p <= 2 ? 1 : p == 3 ? 2 : 3);
  SetGrassLevel(p);
  // Single precision throughout, as the game computes it.
  const float sixths = static_cast<float>(p) / 6.0f;
  // Preset 3 gives 0.5, then 0.25, and so a view distance of 0.55; the presets run from 0.3 to
  // about 0.72, inside the setter's limits.
  const float half = sixths * 0.5f;
  SetViewDistance(half + 0.3f);
  // Each switch is written as true or false, so a lower preset also turns off what a higher one
  // turned on. Preset 3 has AmbientOcclusion and Bloom, 4 adds ColorLut and ColorSharpen, and 5
  // adds Sunshine.
  m_data.Set("ColorLut", RawJson::Bool(p >= 4));
  m_data.Set("ColorSharpen", RawJson::Bool(p >= 4));
  m_data.Set("Sunshine", RawJson::Bool(p >= 5));
  m_data.Set("AmbientOcclusion", RawJson::Bool(p >= 3));
  m_data.Set("Bloom", RawJson::Bool(p >= 3));
  // The last three members do not depend on the preset; applying any of them overwrites earlier
  // choices here.
  m_data.Set("SkillBloom", RawJson::Bool(false));
  m_data.Set("FXAA", RawJson::Bool(false));
  m_data.Set("CameraResolutionRate", RawJson::Integer(100));
}

}  // namespace orv::launcher::core::settings
