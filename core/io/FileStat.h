#pragma once
// The length and last-write time of a regular file from one stat(2): what verification compares with
// the recorded stamps and what an update records, read the same way in both places.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace orv::launcher::core::io {

struct FileStat {
  std::int64_t Size = 0;
  // Last-write time in UTC ticks (100 ns since 0001-01-01).
  std::int64_t MtimeTicks = 0;
};

// None when nothing is there, when it is not a regular file (a folder, say) or when it cannot be read.
std::optional<FileStat> StatRegularFile(const std::filesystem::path& path);
// The same for `name` in the open folder `folder` (a file descriptor), without walking the path again.
std::optional<FileStat> StatRegularFileAt(int folder, const char* name);

}  // namespace orv::launcher::core::io
