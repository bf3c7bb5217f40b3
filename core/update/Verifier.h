#pragma once
// Compares an installed game folder with a release manifest: which files must be fetched again and
// which are intact. Never changes a file. Files the manifest does not list are not looked at.
#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/Cancellation.h"
#include "core/protocol/InstallState.h"
#include "core/protocol/Manifest.h"
#include "core/update/VerifyMode.h"
#include "core/update/VerifyResult.h"

namespace orv::launcher::core::update::Verifier {

// (bytes hashed so far, bytes to hash); called first with (0, total), then from the hashing threads,
// possibly at once and out of order.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

// Files that differ in size are missing unhashed; in Fast mode a file whose size and last-write time
// match its stamp, and whose stamp holds the manifest's hash, is trusted; every other present file is
// hashed, with at most half the processors (1 to 4) at once. An unreadable file is missing (with a
// WARN line); an illegal manifest path, access denied and cancellation end the run.
VerifyResult Run(const std::filesystem::path& gameFolder, const protocol::Manifest& manifest,
                 const protocol::InstallState& state, VerifyMode mode, const Progress& progress,
                 const CancellationToken& cancel);

// Degree of the hashing loop: the processor count halved, at least 1 and at most 4.
int HashingDegree(unsigned processors);
// The same for this machine's processor count.
int HashingDegree();

}  // namespace orv::launcher::core::update::Verifier
