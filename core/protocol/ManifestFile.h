#pragma once
// One file of a release, which is also the description of the content-addressed object holding it.
#include <cstdint>
#include <optional>
#include <string>

namespace orv::launcher::core::protocol {

struct ManifestFile {
  // Relative to the game folder, segments separated by "/".
  std::optional<std::string> Path = std::string();
  std::int64_t Size = 0;
  // 64 hexadecimal characters (lower-cased by the channel client when the manifest is read).
  std::optional<std::string> Sha256 = std::string();
  // How the object is stored: "raw" or "br", and its stored length.
  std::optional<std::string> Enc = std::string("raw");
  std::int64_t Stored = 0;
  // Marks an executable file; carried through, nothing acts on it.
  std::optional<bool> Exec;

  bool operator==(const ManifestFile&) const = default;
};

}  // namespace orv::launcher::core::protocol
