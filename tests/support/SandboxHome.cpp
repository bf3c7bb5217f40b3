/*
 * Redirects the per-user environment variables into a temporary folder; Set remembers each old
 * value and the destructor restores it before m_dir is deleted.
 */
#include "tests/support/SandboxHome.h"

#include <cstdlib>

namespace orv::tests {

SandboxHome::SandboxHome() {
  Set("HOME", Home().string());
  Set("XDG_DATA_HOME", DataHome().string());
  Set("XDG_CONFIG_HOME", ConfigHome().string());
  Set("XDG_RUNTIME_DIR", RuntimeDir().string());
  Set("XDG_DESKTOP_DIR", (Home() / "Desktop").string());
  std::filesystem::create_directories(RuntimeDir());
  // Replaces the mode with access for the owner alone, as XDG asks of the runtime folder.
  std::filesystem::permissions(RuntimeDir(), std::filesystem::perms::owner_all);
}

SandboxHome::~SandboxHome() {
  for (const auto& [name, value] : m_saved) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
}

void SandboxHome::Set(const char* name, const std::string& value) {
  // Only the first call for a name saves, so setting it twice still restores the original; nullopt
  // means it was unset.
  if (!m_saved.count(name)) {
    const char* old = std::getenv(name);
    m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  ::setenv(name, value.c_str(), 1);
}

}  // namespace orv::tests
