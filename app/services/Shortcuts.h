#pragma once
// Shortcuts to the launcher, as freedesktop desktop entries: the file a Linux desktop shows on the
// desktop and in its application menu, and the launcher's icon in the user's icon theme, which the
// entries name.
#include <filesystem>
#include <string>
#include <string_view>

namespace orv::launcher::services::Shortcuts {

// The file name of both shortcuts.
inline constexpr const char* FileName = "Orvandel.desktop";
// The name under which the entries look the launcher's icon up in the icon theme.
inline constexpr const char* IconName = "orvandel-launcher";

// The launcher's icon in the user's icon theme: IconName + ".png" in
// $XDG_DATA_HOME/icons/hicolor/256x256/apps.
std::filesystem::path IconFile();

// True when a desktop entry can name `path`: its text is valid UTF-8 and holds no control character
// but tab, newline and carriage return (which have escapes). No form of an entry can carry any other.
bool CanName(const std::filesystem::path& path);

// The entry's text: an application named and described "Orvandel" that starts `target` (no arguments)
// in target's folder, with the icon IconName, not in a terminal. Throws ArgumentException when the
// entry cannot name `target` (CanName).
std::string DesktopEntry(const std::filesystem::path& target);

// Writes DesktopEntry(target) to `file` through a temporary sibling that is made executable and
// flushed before it replaces the file. Failures propagate (IoException, ArgumentException).
void Write(const std::filesystem::path& file, const std::filesystem::path& target);

// Writes the launcher's 256 x 256 PNG icon from its own resources to IconFile(), through a flushed
// temporary sibling as Write does. Failures propagate.
void WriteIcon();

// The Exec value that starts `program` with no arguments, before the value's own escapes (EscapeValue).
std::string ExecLine(std::string_view program);
// One argument of an Exec line: quoted, with '"', '`', '$' and '\' escaped by a backslash and '%'
// doubled.
std::string QuoteExecArgument(std::string_view argument);
// A value of the string type: '\' and the control characters newline, tab and carriage return escaped.
std::string EscapeValue(std::string_view value);

}  // namespace orv::launcher::services::Shortcuts
