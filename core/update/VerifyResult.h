#pragma once
// The outcome of verifying a game folder against a manifest.
#include <cstdint>
#include <vector>

#include "core/protocol/InstallState.h"
#include "core/protocol/ManifestFile.h"

namespace orv::launcher::core::update {

struct VerifyResult {
  // Files to fetch again, sorted by Path (ordinal, case-sensitive).
  std::vector<protocol::ManifestFile> Missing;
  // Stamps of the files found intact, by manifest path ignoring case.
  protocol::InstallState::FileMap Good;
  // Sum of the manifest sizes of every file that was hashed, whatever the outcome.
  std::int64_t BytesHashed = 0;

  bool operator==(const VerifyResult&) const = default;
};

}  // namespace orv::launcher::core::update
