/*
 * Reads and writes the install root as one value of the user's hive. The two directions treat
 * failure differently: reading turns every error into none, so its caller cannot tell a failed
 * read from an absent value, while writing passes the error on in the core's form.
 */
#include "core/WindowsInstallRegistry.h"

#include <cstdlib>

#include "core/Errors.h"
#include "platform/Registry.h"

namespace orv::launcher::core {

namespace {

constexpr const char* kKey = "Software\\Orvandel";
constexpr const char* kValue = "InstallDir";

// One pass from left to right: inserted values are not searched again, so a "%" inside one stays.
// If HOME is "/home/a", "%HOME%/g" becomes "/home/a/g".
std::string ExpandEnvironment(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = text.find('%', i);
    if (open == std::string::npos) break;
    std::size_t close = text.find('%', open + 1);
    // A "%" without a partner is ordinary text; the append after the loop copies it with the rest.
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    std::string name = text.substr(open + 1, close - open - 1);
    // "%%" has no name and stays as written, while a variable set to an empty text is replaced by
    // nothing.
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value) out += value;
    else out.append(text, open, close - open + 1);  // not set: the reference stays as written
    i = close + 1;
  }
  out.append(text, i, std::string::npos);
  return out;
}

}  // namespace

std::optional<std::string> WindowsInstallRegistry::InstallDir() const {
  try {
    auto value = platform::Registry::CurrentUser().GetValue(kKey, kValue);
    if (!value) return std::nullopt;
    std::string text;
    if (value->Kind == platform::RegistryValueKind::String) text = value->Text;
    else if (value->Kind == platform::RegistryValueKind::ExpandString) text = ExpandEnvironment(value->Text);
    else return std::nullopt;
    // Tested after expansion, since a reference to an empty variable can leave no text.
    if (text.empty()) return std::nullopt;
    return text;
  } catch (...) {
    return std::nullopt;
  }
}

void WindowsInstallRegistry::SetInstallDir(const std::optional<std::string>& dir) {
  try {
    auto hive = platform::Registry::CurrentUser();
    if (dir) hive.SetValue(kKey, kValue, platform::RegistryValue::String(*dir));
    else hive.DeleteValue(kKey, kValue);
  } catch (...) {
    RethrowAsCore();
  }
}

}  // namespace orv::launcher::core
