#pragma once
// One launcher build as the channel pointer names it.
#include <cstdint>
#include <optional>
#include <string>

namespace orv::launcher::core::protocol {

struct LauncherRef {
  std::optional<std::string> Version = std::string();
  // SHA-256 and length of the executable after decoding.
  std::optional<std::string> Sha256 = std::string();
  std::int64_t Size = 0;
  // How the object is stored on the mirrors: "raw" or "br" (brotli), and its stored length.
  std::optional<std::string> Enc = std::string("raw");
  std::int64_t Stored = 0;
};

}  // namespace orv::launcher::core::protocol
