/*
 * Runs an X tool to its end and returns its trimmed output, from which GeometryOf reads a window's
 * numbers.
 */
#include "tests/app/support/XTools.h"

#include "tests/app/support/ProcessRun.h"

namespace orv::launcher::tests {

std::string XTool(const QString& tool, const QStringList& args) {
  // Only standard output is kept: a tool that fails without printing gives an empty string.
  std::string out = RunProcess(tool, args).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string Xdotool(const QStringList& args) { return XTool(QStringLiteral("xdotool"), args); }

WindowGeometry GeometryOf(const QString& window) {
  const std::string shell = Xdotool({"getwindowgeometry", "--shell", window});
  auto value = [&](const std::string& key) {
    const auto at = shell.find(key + "=");
    // stoi stops at the line end, so "X=12" gives 12 whatever lines follow.
    return at == std::string::npos ? 0 : std::stoi(shell.substr(at + key.size() + 1));
  };
  return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

}  // namespace orv::launcher::tests
