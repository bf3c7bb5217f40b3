#pragma once
// The boxes the launcher shows outside its window (the uninstall flow runs before there is one). Styles
// and answers keep the numbers of the Windows message box, so a box is described the same way on every
// platform. With a display the box is a Qt Widgets message box kept on top; without one it is a prompt
// on standard error that reads its answer from standard input, where end of input picks the default.
#include <functional>
#include <iosfwd>
#include <string>

namespace orv::launcher::services::MessageBox {

// Buttons (the low four bits).
inline constexpr unsigned Ok = 0x0;
inline constexpr unsigned OkCancel = 0x1;
inline constexpr unsigned YesNo = 0x4;
// Icons.
inline constexpr unsigned IconError = 0x10;
inline constexpr unsigned IconQuestion = 0x20;
inline constexpr unsigned IconWarning = 0x30;
inline constexpr unsigned IconInformation = 0x40;
// The second button is the default one (the first otherwise).
inline constexpr unsigned DefaultButton2 = 0x100;
// Bring the box to the front.
inline constexpr unsigned SetForeground = 0x10000;

// Answers: the button pressed.
inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;

struct Box {
  std::string Title;
  std::string Text;
  unsigned Flags = 0;

  bool operator==(const Box&) const = default;
};

// Shows a box and answers the button pressed.
using Ask = std::function<int(const Box&)>;

// The button that answers a box nobody answers (the default button).
int DefaultAnswer(unsigned flags);

// A message box when a display can be had (the running QApplication's, else one made for the box),
// else ShowOnConsole on standard error and input. Blocks until answered.
int Show(const Box& box);

// The console form: writes the title, the text and the choices to `out` and reads lines from `in`
// until one names a button ("y"/"yes", "n"/"no", ignoring case; an empty line or the end of input
// picks the default; OK boxes take any line).
int ShowOnConsole(const Box& box, std::istream& in, std::ostream& out);

}  // namespace orv::launcher::services::MessageBox
