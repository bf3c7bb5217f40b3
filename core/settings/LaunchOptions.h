#pragma once
// The player's display and launch choices that belong to the launcher rather than to the game: its own
// resolution and window mode for the game, how many game clients to start, and whether the launcher
// closes once the game runs. Kept in the options file "launcher-prefs.json" in the install's meta folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/WindowMode.h"

namespace orv::launcher::core::settings {

class LaunchOptions {
 public:
  LaunchOptions() = default;

  // The options in the file; the defaults when it is missing or unreadable (the unreadable case leaves
  // the tolerant reader's WARN line in the log).
  static LaunchOptions Load(const std::filesystem::path& path);
  // Replaces the file atomically; every error propagates and leaves the previous file as it was.
  void Save(const std::filesystem::path& path) const;

  // The file's text: the nine members in order, two-space indentation, CRLF, no final line break.
  std::string ToJsonText() const;
  // The options in a file's text; none for the document null. JsonException for any deviation from
  // the file's form.
  static std::optional<LaunchOptions> FromJsonText(std::string_view text);

  // The game client's extra command-line arguments, each one argument; empty unless OverrideDisplay.
  std::vector<std::string> GameArgs() const;

  bool OverrideDisplay() const { return m_overrideDisplay; }
  void SetOverrideDisplay(bool value) { m_overrideDisplay = value; }
  std::int32_t Width() const { return m_width; }
  void SetWidth(std::int32_t value) { m_width = value; }
  std::int32_t Height() const { return m_height; }
  void SetHeight(std::int32_t value) { m_height = value; }
  WindowMode Mode() const { return m_mode; }
  void SetMode(WindowMode value) { m_mode = value; }
  std::int32_t Monitor() const { return m_monitor; }
  void SetMonitor(std::int32_t value) { m_monitor = value; }
  bool CloseLauncherOnPlay() const { return m_closeLauncherOnPlay; }
  void SetCloseLauncherOnPlay(bool value) { m_closeLauncherOnPlay = value; }
  std::int32_t GameWindowCount() const { return m_gameWindowCount; }
  // Keeps the count within 1 to 5.
  void SetGameWindowCount(std::int32_t value);
  std::int32_t MaxDownloadParallelism() const { return m_maxDownloadParallelism; }
  void SetMaxDownloadParallelism(std::int32_t value) { m_maxDownloadParallelism = value; }
  // The engine's full-screen mode number for Mode: 0 exclusive, 3 windowed, 1 a full-screen window.
  std::int32_t UnityFullScreenMode() const;

 private:
  bool m_overrideDisplay = false;
  std::int32_t m_width = 1920;
  std::int32_t m_height = 1080;
  WindowMode m_mode = WindowMode::Borderless;
  std::int32_t m_monitor = 1;
  bool m_closeLauncherOnPlay = true;
  std::int32_t m_gameWindowCount = 1;
  std::int32_t m_maxDownloadParallelism = 4;
};

}  // namespace orv::launcher::core::settings
