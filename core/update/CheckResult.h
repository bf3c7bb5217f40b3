#pragma once
// What a check found: the release it checked against and how the install differs from it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/protocol/ChannelPointer.h"
#include "core/protocol/Manifest.h"
#include "core/update/VerifyResult.h"

namespace orv::launcher::core::update {

struct CheckResult {
  protocol::ChannelPointer Pointer;
  protocol::Manifest Manifest;
  std::string ManifestSha256;
  VerifyResult Verify;
  // Paths the install state records that the manifest no longer lists.
  std::vector<std::string> Obsolete;

  bool UpToDate() const { return Verify.Missing.empty() && Obsolete.empty(); }
  // Bytes an update would download: the stored size of each distinct missing object once.
  std::int64_t DownloadBytes() const;
};

}  // namespace orv::launcher::core::update
