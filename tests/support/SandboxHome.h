#pragma once
// Points HOME and the XDG folders into a temporary folder for the lifetime of the object, and puts
// the previous values back afterwards. Every test that reaches a per-user folder uses one.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/support/TempDir.h"

namespace orv::tests {

class SandboxHome {
 public:
  SandboxHome();
  ~SandboxHome();
  SandboxHome(const SandboxHome&) = delete;
  SandboxHome& operator=(const SandboxHome&) = delete;

  const std::filesystem::path& Home() const { return m_dir.Path(); }
  std::filesystem::path DataHome() const { return Home() / ".local/share"; }
  std::filesystem::path ConfigHome() const { return Home() / ".config"; }
  std::filesystem::path RuntimeDir() const { return Home() / "run"; }

 private:
  void Set(const char* name, const std::string& value);
  TempDir m_dir;
  std::map<std::string, std::optional<std::string>> m_saved;
};

}  // namespace orv::tests
