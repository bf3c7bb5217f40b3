#pragma once
// One game release as the channel pointer names it.
#include <cstdint>
#include <optional>
#include <string>

namespace orv::launcher::core::protocol {

struct GameRef {
  // Release version; the manifest carries the same text.
  std::optional<std::string> Version = std::string();
  // Path of the manifest relative to a mirror base URL.
  std::optional<std::string> Manifest = std::string();
  // SHA-256 of the manifest file's bytes, hexadecimal (compared ignoring case).
  std::optional<std::string> Sha256 = std::string();
  // Length of the manifest file in bytes.
  std::int64_t Size = 0;
};

}  // namespace orv::launcher::core::protocol
