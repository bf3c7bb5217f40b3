#pragma once
// Shortcuts to the launcher, as freedesktop desktop entries: the file a Linux desktop shows on the
// desktop and in its application menu.
#include <filesystem>
#include <string>
#include <string_view>

namespace orv::launcher::services::Shortcuts {

// The file name of both shortcuts.
inline constexpr const char* FileName = "Orvandel.desktop";

// The entry's text: an application named and described "Orvandel" that starts `target` (no arguments)
// in target's folder with target as its icon, not in a terminal.
std::string DesktopEntry(const std::filesystem::path& target);

// Writes DesktopEntry(target) to `file` through a temporary sibling that is made executable and
// flushed before it replaces the file. Failures propagate (IoException).
void Write(const std::filesystem::path& file, const std::filesystem::path& target);

// One argument of an Exec line: quoted, with '"', '`', '$' and '\' escaped by a backslash and '%'
// doubled.
std::string QuoteExecArgument(std::string_view argument);
// A value of the string type: '\' and the control characters newline, tab and carriage return escaped.
std::string EscapeValue(std::string_view value);

}  // namespace orv::launcher::services::Shortcuts
