/*
 * Gathers the manifest's executable paths, then checks and changes each file's mode on its own, so
 * that a failure on one is logged and the others still get their turn.
 */
#include "core/update/Executables.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "core/Log.h"
#include "core/io/SafeFs.h"

namespace orv::launcher::core::update {

namespace {
void Mark(const std::filesystem::path& game, const std::string& relative) {
  try {
    const auto path = io::SafeFs::ResolveUnder(game, relative);
    struct stat st {};
    // lstat: a symbolic link planted in the game folder must not lend its bits to a file elsewhere.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const mode_t read = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
    // Shifting the read bits right by two puts them on the matching execute bits: 0644 gives 0444
    // >> 2 = 0111, hence 0755, while 0600 becomes 0700.
    const mode_t wanted = (st.st_mode & 07777) | (read >> 2);
    if (wanted == (st.st_mode & 07777)) return;
    if (::chmod(path.c_str(), wanted) != 0)
      Log::Warn("make executable " + relative + ": " + std::strerror(errno));
  } catch (const std::exception& e) {
    Log::Warn("make executable " + relative + ": " + e.what());
  }
}
}  // namespace

void MarkExecutables(const std::filesystem::path& game, const protocol::Manifest& manifest) {
  // A set, so that a client executable also flagged in the file list is handled once.
  std::set<std::string> paths;
  if (manifest.Exe && !manifest.Exe->empty()) paths.insert(*manifest.Exe);
  if (manifest.Files)
    for (const auto& file : *manifest.Files)
      if (file.Exec.value_or(false) && file.Path) paths.insert(*file.Path);
  for (const auto& path : paths) Mark(game, path);
}

}  // namespace orv::launcher::core::update
