/*
 * Turns the launch options into JSON text and command-line arguments, and reads them back from
 * JSON. Load hands FromJsonText to the file reader and falls back to a default object; Save writes
 * what ToJsonText builds. Window modes pass through one name table in both directions, and a mode
 * without a name travels as its number.
 */
#include "core/settings/LaunchOptions.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/JsonCursor.h"
#include "core/PathUtil.h"
#include "core/io/SafeFs.h"

namespace orv::launcher::core::settings {

namespace {

using nlohmann::ordered_json;

// A name's position here is the numeric value of its WindowMode, and both ReadMode and ToJsonText
// rely on that, so reordering the names changes what saved files mean.
constexpr std::array<std::string_view, 3> kModeNames{"Borderless", "Exclusive", "Windowed"};

// A member name in any letter case, or any 32-bit integer.
WindowMode ReadMode(JsonCursor& c) {
  // There is no range check: a number such as 7 is kept as the mode, and ToJsonText writes it back
  // as 7.
  if (c.Peek().kind != JsonCursor::Kind::String) return static_cast<WindowMode>(c.ReadInt32());
  const std::string name = c.ReadElementText();
  for (size_t i = 0; i < kModeNames.size(); ++i) {
    if (PathUtil::EqualsIgnoreCase(name, kModeNames[i])) return static_cast<WindowMode>(i);
  }
  c.Fail("\"" + name + "\" names no window mode");
}

}  // namespace

LaunchOptions LaunchOptions::Load(const std::filesystem::path& path) {
  // A file that holds just null also gives the defaults, since FromJsonText answers none for it.
  return io::SafeFs::ReadJson(path, &LaunchOptions::FromJsonText).value_or(LaunchOptions());
}

void LaunchOptions::Save(const std::filesystem::path& path) const { io::SafeFs::WriteJsonAtomic(path, ToJsonText()); }

// FromJsonText stores through this setter too, so a file with 12 loads as 5 and one with 0 as 1.
void LaunchOptions::SetGameWindowCount(std::int32_t value) { m_gameWindowCount = std::clamp(value, 1, 5); }

std::int32_t LaunchOptions::UnityFullScreenMode() const {
  switch (m_mode) {
    case WindowMode::Exclusive: return 0;
    case WindowMode::Windowed: return 3;
    default: return 1;
  }
}

std::vector<std::string> LaunchOptions::GameArgs() const {
  if (!m_overrideDisplay) return {};
  const char* mode = m_mode == WindowMode::Exclusive ? "exclusive" : m_mode == WindowMode::Windowed ? "windowed" : "borderless";
  // Exclusive and borderless both pass -screen-fullscreen 1; only -window-mode tells them apart.
  return {"-screen-width",      Invariant::Format(m_width),
          "-screen-height",     Invariant::Format(m_height),
          "-window-mode",       mode,
          "-screen-fullscreen", m_mode == WindowMode::Windowed ? "0" : "1",
          "-monitor",           Invariant::Format(m_monitor)};
}

std::string LaunchOptions::ToJsonText() const {
  // ordered_json keeps insertion order, so the assignments below fix the member order in the file.
  ordered_json doc = ordered_json::object();
  doc["OverrideDisplay"] = m_overrideDisplay;
  doc["Width"] = m_width;
  doc["Height"] = m_height;
  const auto mode = static_cast<std::int32_t>(m_mode);
  if (mode >= 0 && mode < static_cast<std::int32_t>(kModeNames.size())) {
    doc["Mode"] = std::string(kModeNames[static_cast<size_t>(mode)]);
  } else {
    doc["Mode"] = mode;
  }
  doc["Monitor"] = m_monitor;
  doc["CloseLauncherOnPlay"] = m_closeLauncherOnPlay;
  doc["GameWindowCount"] = m_gameWindowCount;
  doc["MaxDownloadParallelism"] = m_maxDownloadParallelism;
  doc["UnityFullScreenMode"] = UnityFullScreenMode();
  // A JSON text holds no raw line break inside a string, so every LF is a line end.
  std::string text;
  for (char c : doc.dump(2)) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

std::optional<LaunchOptions> LaunchOptions::FromJsonText(std::string_view text) {
  JsonCursor c(text);
  if (c.TakeNull()) return std::nullopt;
  if (c.Peek().kind != JsonCursor::Kind::BeginObject) c.Mismatch("an object", c.Peek());
  // Every occurrence of a member is read, so a wrong-typed one spoils the file even when a later one
  // is right; the last occurrence gives the value.
  LaunchOptions options;
  // The callback has to consume one value per name, which is why unknown members are skipped
  // rather than ignored. Names must match in letter case, and an absent member keeps its default.
  c.Object([&](std::string_view name) {
    if (name == "OverrideDisplay") options.SetOverrideDisplay(c.ReadBool());
    else if (name == "Width") options.SetWidth(c.ReadInt32());
    else if (name == "Height") options.SetHeight(c.ReadInt32());
    else if (name == "Mode") options.SetMode(ReadMode(c));
    else if (name == "Monitor") options.SetMonitor(c.ReadInt32());
    else if (name == "CloseLauncherOnPlay") options.SetCloseLauncherOnPlay(c.ReadBool());
    else if (name == "GameWindowCount") options.SetGameWindowCount(c.ReadInt32());
    else if (name == "MaxDownloadParallelism") options.SetMaxDownloadParallelism(c.ReadInt32());
    else c.Skip();  // every other member, UnityFullScreenMode among them, is not read
  });
  return options;
}

}  // namespace orv::launcher::core::settings
