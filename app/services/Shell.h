#pragma once
// The launcher's actions on the desktop: a web address in the default browser, a folder in the file
// manager, and bringing an already running launcher's window to the front.
#include <chrono>
#include <string>

class QWindow;

namespace orv::launcher::services::Shell {

// How long FocusExisting waits for the running launcher to answer.
inline constexpr std::chrono::milliseconds FocusReplyTimeout = std::chrono::seconds(5);

// Only an absolute https address (with a host) reaches the system, normalised; anything else is
// ignored without a message. A failure is logged as WARN "open url: <message>".
void OpenUrl(const std::string& address);

// Shows an existing folder in the file manager; a folder that does not exist is ignored. A failure is
// logged as WARN "open folder: <message>".
void OpenFolder(const std::string& path);

// Asks the launcher whose window has exactly this title to restore and raise it (FocusServer). True
// when one of this user answered; false when nobody listens or no answer came within `timeout`.
bool FocusExisting(const std::string& title, std::chrono::milliseconds timeout = FocusReplyTimeout);

// Restores a window from minimised or hidden, raises it and asks for the keyboard focus.
void BringToFront(QWindow* window);

}  // namespace orv::launcher::services::Shell
