#include "core/io/FileStat.h"

#include <sys/stat.h>

#include "core/Time.h"

namespace orv::launcher::core::io {

std::optional<FileStat> StatRegularFile(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The same truncation to 100 ns as Time::ToUtcTicks of a file time.
  const std::int64_t ticks = Time::UnixEpochTicks + static_cast<std::int64_t>(st.st_mtim.tv_sec) * Time::TicksPerSecond +
                             static_cast<std::int64_t>(st.st_mtim.tv_nsec) / 100;
  return FileStat{static_cast<std::int64_t>(st.st_size), ticks};
}

}  // namespace orv::launcher::core::io
