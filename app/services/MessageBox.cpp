/*
 * Shows a box as a Qt dialog or as a console prompt and answers with the id of the chosen button.
 * Show first looks for a usable screen, then makes sure an application object exists, and only
 * then builds the dialog; when either step fails, the prompt takes over. Both forms read the same
 * flag bits, so a box offers the same buttons and the same default either way. An application
 * object made here stays, so later boxes find it and judge by its platform.
 */
#include "app/services/MessageBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "core/PathUtil.h"

namespace orv::launcher::services::MessageBox {

namespace {

// The flags pack separate fields: 0x10124 is Yes/No (0x4), the question icon (0x20), the second
// button as default (0x100) and the foreground flag (0x10000); the mask leaves 0x4.
unsigned Buttons(unsigned flags) { return flags & 0xF; }

bool SecondIsDefault(unsigned flags) { return (flags & DefaultButton2) != 0; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool HeadlessPlatform(std::string_view name) {
  return name == "offscreen" || name == "minimal" || name.empty();
}

// Whether a toolkit platform with a screen can be had: the running application's, else one that a
// display in the environment names.
bool DisplayAvailable() {
  // Once an application exists, the environment no longer counts. A dialog needs a QApplication,
  // so a QCoreApplication or QGuiApplication sends the box to the console.
  if (QCoreApplication::instance() != nullptr) {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           !HeadlessPlatform(QGuiApplication::platformName().toStdString());
  }
  const char* forced = std::getenv("QT_QPA_PLATFORM");
  if (forced != nullptr && *forced != '\0' && HeadlessPlatform(forced)) return false;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// The application object the box needs when none runs yet. It lives until the process ends: the
// uninstall flow shows its boxes before the launcher's own application exists and then exits.
bool EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return true;
  // The platforms to try in order; a display that cannot be reached falls through to the headless
  // platform instead of ending the process, and the console then takes the box.
  static std::string platforms = [] {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    // With nothing chosen this gives "xcb;wayland;offscreen"; with "xcb" chosen, "xcb;offscreen".
    return std::string(chosen != nullptr && *chosen != '\0' ? chosen : "xcb;wayland") + ";offscreen";
  }();
  static char name[] = "OrvandelLauncher";
  static char option[] = "-platform";
  // QApplication keeps referring to argc and argv and removes the options it recognises, so both
  // must be writable and outlive this call; hence the statics.
  static char* argv[] = {name, option, platforms.data(), nullptr};
  static int argc = 3;
  new QApplication(argc, argv);
  return !HeadlessPlatform(QGuiApplication::platformName().toStdString());
}

int ShowBox(const Box& box) {
  QMessageBox dialog;
  dialog.setWindowTitle(QString::fromStdString(box.Title));
  dialog.setText(QString::fromStdString(box.Text));
  dialog.setTextFormat(Qt::PlainText);
  switch (box.Flags & 0xF0) {
    case IconError: dialog.setIcon(QMessageBox::Critical); break;
    case IconQuestion: dialog.setIcon(QMessageBox::Question); break;
    case IconWarning: dialog.setIcon(QMessageBox::Warning); break;
    case IconInformation: dialog.setIcon(QMessageBox::Information); break;
    default: break;
  }
  QPushButton* first = nullptr;
  QPushButton* second = nullptr;
  int firstId = IdOk;
  int secondId = IdCancel;
  switch (Buttons(box.Flags)) {
    case YesNo:
      first = dialog.addButton(QMessageBox::Yes);
      second = dialog.addButton(QMessageBox::No);
      firstId = IdYes;
      secondId = IdNo;
      break;
    case OkCancel:
      first = dialog.addButton(QMessageBox::Ok);
      second = dialog.addButton(QMessageBox::Cancel);
      break;
    default:
      first = dialog.addButton(QMessageBox::Ok);
      break;
  }
  dialog.setDefaultButton(second != nullptr && SecondIsDefault(box.Flags) ? second : first);
  // Escape or closing the window counts as the second button whatever the default is, so a Yes/No
  // box that defaults to Yes still answers No.
  dialog.setEscapeButton(second != nullptr ? second : first);
  // Set before show, because changing window flags hides a widget that is already visible.
  if ((box.Flags & SetForeground) != 0) dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
  dialog.exec();
  // In an OK box `second` is null; without the null test, a null clickedButton would match it and
  // answer IdCancel.
  return dialog.clickedButton() == second && second != nullptr ? secondId : firstId;
}

}  // namespace

int DefaultAnswer(unsigned flags) {
  switch (Buttons(flags)) {
    case YesNo: return SecondIsDefault(flags) ? IdNo : IdYes;
    case OkCancel: return SecondIsDefault(flags) ? IdCancel : IdOk;
    default: return IdOk;
  }
}

int ShowOnConsole(const Box& box, std::istream& in, std::ostream& out) {
  const unsigned buttons = Buttons(box.Flags);
  const int fallback = DefaultAnswer(box.Flags);
  out << box.Title << "\n\n" << box.Text << "\n\n";
  // An answer that names no button repeats the choices, not the title and text.
  for (;;) {
    if (buttons == YesNo) {
      out << (fallback == IdYes ? "[Y/n] " : "[y/N] ");
    } else if (buttons == OkCancel) {
      out << (fallback == IdOk ? "[O(k)/c(ancel)] " : "[o(k)/C(ancel)] ");
    } else {
      out << "Press Enter to continue. ";
    }
    out.flush();
    std::string line;
    // Without this exit, a closed input would repeat the prompt forever.
    if (!std::getline(in, line)) {
      out << "\n";
      out.flush();
      return fallback;
    }
    const std::string answer = core::PathUtil::ToLowerAscii(Trim(line));
    if (answer.empty()) return fallback;
    if (buttons == YesNo) {
      if (answer == "y" || answer == "yes") return IdYes;
      if (answer == "n" || answer == "no") return IdNo;
    } else if (buttons == OkCancel) {
      if (answer == "o" || answer == "ok") return IdOk;
      if (answer == "c" || answer == "cancel") return IdCancel;
    } else {
      return IdOk;
    }
  }
}

int Show(const Box& box) {
  if (DisplayAvailable() && EnsureApplication()) return ShowBox(box);
  return ShowOnConsole(box, std::cin, std::cerr);
}

}  // namespace orv::launcher::services::MessageBox
