#pragma once
// state.json: what the launcher knows about the install it manages.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/PathUtil.h"
#include "core/protocol/FileStamp.h"

namespace orv::launcher::core::protocol {

struct InstallState {
  // Keyed by manifest path, comparing paths ignoring case: a path that only changes its letter case is
  // the same file. Assigning through a key of another letter case keeps the key first stored.
  using FileMap = std::map<std::string, FileStamp, PathUtil::LessIgnoreCase>;

  std::int32_t Schema = 1;
  // Game version and manifest hash of the last complete install or update; none until one is recorded.
  std::optional<std::string> Version;
  std::optional<std::string> ManifestSha256;
  // Highest channel pointer sequence number accepted so far.
  std::int64_t LastSeq = 0;
  // The stamp of each file of the installed release found intact, and the entries of files an earlier
  // release installed that the current one no longer lists, until they are deleted.
  std::optional<FileMap> Files = FileMap();
};

}  // namespace orv::launcher::core::protocol
