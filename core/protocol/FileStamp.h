#pragma once
// What a file looked like when it was last found intact, so that a fast check can trust it unhashed.
#include <cstdint>
#include <optional>
#include <string>

namespace orv::launcher::core::protocol {

struct FileStamp {
  std::int64_t Size = 0;
  // Last-write time in UTC, 100-nanosecond ticks since 0001-01-01T00:00:00.
  std::int64_t MtimeTicks = 0;
  // 64 lower-case hexadecimal characters.
  std::optional<std::string> Sha256 = std::string();

  bool operator==(const FileStamp&) const = default;
};

}  // namespace orv::launcher::core::protocol
