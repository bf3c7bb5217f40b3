#pragma once
// Makes an install folder known to the user's session and to the launcher, and takes it away again:
// install into a new folder or adopt one that holds the game (then hand over to the launcher copy
// there), keep the install registered on every start, record the game's version and size after an
// update, and the uninstall flow started from the installed-programs entry with "--uninstall".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/services/MessageBox.h"

namespace orv::launcher::services::Installer {

// Creates the root (with missing parents) and its meta folder, registers the install with shortcuts,
// logs "installed to <root>" and starts the launcher copy in the root with "--updated-from" and this
// process's id, so that it takes over. Every failure propagates (shortcut failures are only logged).
// A root that no desktop entry can name (Shortcuts::CanName) is refused with ArgumentException before
// anything is created or copied.
void Install(const std::filesystem::path& root, const std::filesystem::path& exe);

// As Install for a folder that already holds the game: only the meta folder is created, and the log
// line is "adopted existing install <root>".
void Adopt(const std::filesystem::path& root, const std::filesystem::path& exe);

// Remembers the root, puts the launcher copy into the root when no file is there (an existing one is
// never replaced: newer launchers reach it through the self-update) and writes the installed-programs
// entry; with `shortcuts`, also the launcher's icon in the icon theme and the desktop and start-menu
// shortcuts that name it. When the entry cannot be written, the remembered root is put back as it was.
// Failures propagate, except those of the shortcuts, which are logged as WARN "shortcuts: <message>".
void Register(const std::filesystem::path& root, const std::filesystem::path& exe, bool shortcuts);

// Register, with shortcuts only for an adopted install that has no desktop shortcut. Called on every
// start of an existing install, so what is missing comes back. Never throws: a failure is logged as
// WARN "register install: <message>".
void EnsureRegistered(const std::filesystem::path& root, const std::filesystem::path& exe, bool adopted) noexcept;

// The game's version and size in the installed-programs entry. Never throws: a failure is logged as
// WARN "apps entry: <message>".
void RecordGame(const std::string& version, std::int64_t bytes) noexcept;

// Starts root/OrvandelLauncher with "--updated-from" and this process's id and lets it run on.
void StartInstalledCopy(const std::filesystem::path& root);

// The desktop shortcut, "Orvandel.desktop" on the user's desktop.
std::filesystem::path DesktopShortcut();
// The start-menu folder "Orvandel" in the user's applications folder.
std::filesystem::path StartMenuFolder();

// Both full paths equal, ignoring ASCII case.
bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b);

// The uninstall flow: finds the install (the remembered root, else the launcher's own folder), refuses
// while another launcher or the game runs, asks for confirmation, removes the install's files, its
// records, its shortcuts and icon and the shared runtime data, schedules the deletion of the running
// launcher when it lives in the root, and reports. Answers the process's exit code: 0 when done or
// when there is nothing to uninstall, 1 when refused or not confirmed. `ask` shows each box and
// answers the button pressed; every box goes through it.
int Uninstall(const std::filesystem::path& exe, bool launcherRunning,
              const MessageBox::Ask& ask = MessageBox::Show);

// Clears the remembered root, deletes the key "Software\Orvandel" when nothing is left below it and
// removes the installed-programs entry; each step runs whatever the others did. Never throws.
void Forget() noexcept;

// Deletes "runtime", "runtime-w7" and "cache" under the shared data folder, in that order (a failure
// skips that folder), then the shared data folder when it is empty. Never throws.
void RemoveRuntime() noexcept;

// Shows a box with one OK button, the given icon flags and the foreground flag; the answer is dropped.
void Message(const std::string& title, const std::string& text, unsigned icon,
             const MessageBox::Ask& ask = MessageBox::Show);

// Writes the shortcut file `lnk` that starts `target` in target's folder with the launcher's icon,
// replacing an existing one. Failures propagate.
void CreateShortcut(const std::filesystem::path& lnk, const std::filesystem::path& target);

}  // namespace orv::launcher::services::Installer
