/*
 * Adds up stored sizes in one pass over the missing files.
 */
#include "core/update/CheckResult.h"

#include <set>

#include "core/Saturating.h"

namespace orv::launcher::core::update {

std::int64_t CheckResult::DownloadBytes() const {
  std::set<std::string> seen;
  std::int64_t bytes = 0;
  // Two files sharing a hash with Stored 500 add 500, not 1000.
  for (const auto& file : Verify.Missing)
    if (seen.insert(file.Sha256.value_or("")).second) bytes = Saturating::Add(bytes, file.Stored);
  return bytes;
}

}  // namespace orv::launcher::core::update
