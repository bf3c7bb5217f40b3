#pragma once
// The install the launcher resolved: how it was found, its root and, when the remembered root is gone,
// that folder. A plain value: never changed after creation, compared by value.
#include <filesystem>
#include <optional>

#include "core/InstallFind.h"

namespace orv::launcher::core {

struct InstallLocation {
  InstallFind Kind = InstallFind::Fresh;
  // Full path without trailing separator; for Missing and Fresh the default root, where a new install goes.
  std::filesystem::path Root;
  // For Missing, the remembered root that no longer holds an install; none otherwise.
  std::optional<std::filesystem::path> MissingDir;

  bool NeedsInstall() const { return Kind == InstallFind::Missing || Kind == InstallFind::Fresh; }
  bool operator==(const InstallLocation&) const = default;
};

}  // namespace orv::launcher::core
