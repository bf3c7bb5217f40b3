#pragma once
// Where the launcher remembers its install root.
#include <optional>
#include <string>

namespace orv::launcher::core {

class IInstallRegistry {
 public:
  virtual ~IInstallRegistry() = default;
  // The remembered install root; none when nothing usable is remembered.
  virtual std::optional<std::string> InstallDir() const = 0;
  // Remembers the root, or forgets it for none.
  virtual void SetInstallDir(const std::optional<std::string>& dir) = 0;
};

}  // namespace orv::launcher::core
