/*
 * Fills a stat buffer by path or by name within an open folder, then turns it into size and ticks
 * through one shared conversion.
 */
#include "core/io/FileStat.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "core/Time.h"

namespace orv::launcher::core::io {

namespace {

std::optional<FileStat> FromStat(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  // The same truncation to 100 ns as Time::ToUtcTicks of a file time.
  const std::int64_t ticks = Time::UnixEpochTicks + static_cast<std::int64_t>(st.st_mtim.tv_sec) * Time::TicksPerSecond +
                             static_cast<std::int64_t>(st.st_mtim.tv_nsec) / 100;
  // An st_mtim of 1 s and 250 ns gives the epoch ticks + TicksPerSecond + 2.
  return FileStat{static_cast<std::int64_t>(st.st_size), ticks};
}

}  // namespace

std::optional<FileStat> StatRegularFile(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FromStat(st);
}

std::optional<FileStat> StatRegularFileAt(int folder, const char* name) {
  struct stat st {};
  // Flags of 0 follow a symbolic link, as stat does above, so both lookups describe the link's
  // target.
  if (::fstatat(folder, name, &st, 0) != 0) return std::nullopt;
  return FromStat(st);
}

}  // namespace orv::launcher::core::io
