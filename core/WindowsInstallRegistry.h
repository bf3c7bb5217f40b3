#pragma once
// The remembered install root in the current user's registry hive: key "Software\Orvandel", value
// "InstallDir". Holds no state; every access goes to the hive the environment names at that moment.
#include "core/IInstallRegistry.h"

namespace orv::launcher::core {

class WindowsInstallRegistry final : public IInstallRegistry {
 public:
  // A plain text value, or an expandable one after expansion, of at least one character; none for
  // anything else and on any error. Expansion follows the registry's own form: %NAME% becomes the
  // environment variable's value, and a reference to a variable that is not set stays as written.
  std::optional<std::string> InstallDir() const override;
  // Writes the root as a plain text value; none deletes the value (the key stays). Errors propagate.
  void SetInstallDir(const std::optional<std::string>& dir) override;
};

}  // namespace orv::launcher::core
