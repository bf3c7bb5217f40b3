#pragma once
// The X server's tools as the window tests use them: xdotool to find, move, click and minimise, and
// the geometry of a window as the window manager placed it.
#include <QString>
#include <QStringList>
#include <string>

namespace orv::launcher::tests {

// What the tool printed on standard output, without the line end.
std::string XTool(const QString& tool, const QStringList& args);
std::string Xdotool(const QStringList& args);

// A window's place and size on the screen, in pixels (all 0 when it is unknown).
struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};
WindowGeometry GeometryOf(const QString& window);

}  // namespace orv::launcher::tests
