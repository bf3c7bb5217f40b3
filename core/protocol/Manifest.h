#pragma once
// One game release, file by file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/DateTimeOffset.h"
#include "core/protocol/ManifestFile.h"

namespace orv::launcher::core::protocol {

struct Manifest {
  std::int32_t Schema = 1;
  // Must equal the version of the GameRef that named this manifest.
  std::optional<std::string> Version = std::string();
  DateTimeOffset CreatedAt;
  std::optional<std::vector<ManifestFile>> Files = std::vector<ManifestFile>();
  // The client executable, relative to the game folder.
  std::optional<std::string> Exe = std::string("KeltoClient.exe");
};

}  // namespace orv::launcher::core::protocol
