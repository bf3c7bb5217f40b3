#pragma once
// The launcher's entry among the user's installed programs, from which the player starts the uninstall:
// key "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvandel" of the current user's hive.
#include <cstdint>
#include <string>

namespace orv::launcher::core::AppsAndFeatures {

inline constexpr const char* Key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvandel";

// Creates the entry when needed and sets, in this order: DisplayName, Publisher, DisplayIcon (the quoted
// launcher path + ",0"), InstallLocation, UninstallString and QuietUninstallString (the quoted launcher
// path + " --uninstall"), NoModify, NoRepair, URLInfoAbout (the website); DisplayVersion (`version`)
// and InstallDate (today, "yyyyMMdd") only when absent. Other values stay. Failures propagate.
void Write(const std::string& installRoot, const std::string& launcherPath, const std::string& version);
// When the entry exists, sets DisplayVersion to the game's version and EstimatedSize to its size in KiB
// (truncated, at most 2147483647, never below 0); creates nothing. Failures propagate.
void SetGame(const std::string& gameVersion, std::int64_t gameBytes);
// Deletes the entry with everything below it; a missing entry and every failure are ignored.
void Remove();

}  // namespace orv::launcher::core::AppsAndFeatures
