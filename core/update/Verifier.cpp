#include "core/update/Verifier.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/Errors.h"
#include "core/Log.h"
#include "core/ParallelFor.h"
#include "core/PathUtil.h"
#include "core/Saturating.h"
#include "core/io/FileHash.h"
#include "core/io/FileStat.h"
#include "core/io/SafeFs.h"

namespace orv::launcher::core::update::Verifier {

namespace fs = std::filesystem;
using protocol::FileStamp;
using protocol::ManifestFile;

namespace {

struct ToHash {
  const ManifestFile* File;
  fs::path FullPath;
};

}  // namespace

int HashingDegree(unsigned processors) { return std::clamp(static_cast<int>(processors / 2), 1, 4); }

int HashingDegree() { return HashingDegree(std::thread::hardware_concurrency()); }

VerifyResult Run(const fs::path& gameFolder, const protocol::Manifest& manifest, const protocol::InstallState& state,
                 VerifyMode mode, const Progress& progress, const CancellationToken& cancel) {
  static const std::vector<ManifestFile> noFiles;
  const auto& files = manifest.Files ? *manifest.Files : noFiles;

  std::mutex mutex;  // guards missing and good, written from the hashing threads
  std::vector<ManifestFile> missing;
  protocol::InstallState::FileMap good;
  std::vector<ToHash> toHash;

  // A path listed more than once names one file: its last listing is the one checked, so that the
  // download, the apply and the stamps (which follow the missing list) all agree on one content.
  std::unordered_map<std::string, std::size_t> lastListing;
  for (std::size_t i = 0; i < files.size(); ++i) lastListing[files[i].Path.value_or("")] = i;

  for (std::size_t i = 0; i < files.size(); ++i) {
    const ManifestFile& file = files[i];
    if (lastListing[file.Path.value_or("")] != i) continue;
    fs::path full = io::SafeFs::ResolveUnder(gameFolder, file.Path);
    auto present = io::StatRegularFile(full);
    if (!present || present->Size != file.Size) {
      missing.push_back(file);
      continue;
    }
    if (mode == VerifyMode::Fast && state.Files) {
      auto it = state.Files->find(*file.Path);
      if (it != state.Files->end() && it->second.Size == present->Size &&
          it->second.MtimeTicks == present->MtimeTicks && it->second.Sha256 && file.Sha256 &&
          PathUtil::EqualsIgnoreCase(*it->second.Sha256, *file.Sha256)) {
        good.emplace(*file.Path, it->second);
        continue;
      }
    }
    toHash.push_back({&file, std::move(full)});
  }

  std::int64_t total = 0;
  for (const auto& item : toHash) total = Saturating::Add(total, item.File->Size);
  std::atomic<std::int64_t> hashed{0};
  if (progress) progress(0, total);

  ParallelFor(toHash.size(), HashingDegree(), cancel, [&](std::size_t index, const CancellationToken& loopCancel) {
    const auto& item = toHash[index];
    const ManifestFile& file = *item.File;
    try {
      std::string hash = io::FileHash::Sha256(
          item.FullPath,
          [&](std::int64_t bytes) {
            std::int64_t now = hashed.fetch_add(bytes) + bytes;
            if (progress) progress(now, total);
          },
          loopCancel);
      std::optional<io::FileStat> after;
      if (file.Sha256 && hash == *file.Sha256) after = io::StatRegularFile(item.FullPath);
      std::lock_guard lock(mutex);
      if (after) good.emplace(*file.Path, FileStamp{after->Size, after->MtimeTicks, hash});
      else missing.push_back(file);
    } catch (const IoException& e) {
      if (e.Kind() == IoErrorKind::AccessDenied) throw;
      Log::Warn("verify: cannot read " + file.Path.value_or("") + ": " + e.what());
      std::lock_guard lock(mutex);
      missing.push_back(file);
    }
  });

  std::stable_sort(missing.begin(), missing.end(), [](const ManifestFile& a, const ManifestFile& b) {
    return a.Path.value_or("") < b.Path.value_or("");
  });
  return VerifyResult{std::move(missing), std::move(good), total};
}

}  // namespace orv::launcher::core::update::Verifier
