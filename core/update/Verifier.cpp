#include "core/update/Verifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <map>
#include <string_view>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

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

// Reads the metadata of files below one root through open handles of their folders, so that each
// folder's path is walked once instead of once per file (as find does). A folder that cannot be
// opened holds no file, as a stat by full path would find.
class FolderStats {
 public:
  explicit FolderStats(const std::string& rootPrefix)
      : m_prefix(rootPrefix), m_root(Opened(::open(rootPrefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {}
  ~FolderStats() {
    CloseFolders();
    if (m_root >= 0) ::close(m_root);
  }
  FolderStats(const FolderStats&) = delete;
  FolderStats& operator=(const FolderStats&) = delete;

  // `relative` is checked and joined with "/" (SafeFs::CheckedRelative).
  std::optional<io::FileStat> Stat(const std::string& relative) {
    const std::size_t slash = relative.rfind('/');
    const int folder = slash == std::string::npos ? m_root : Folder(std::string_view(relative).substr(0, slash));
    if (folder == kByPath) return io::StatRegularFile(m_prefix + relative);
    if (folder < 0) return std::nullopt;
    return io::StatRegularFileAt(folder, slash == std::string::npos ? relative.c_str() : relative.c_str() + slash + 1);
  }

 private:
  // Open folders kept at once: manifests list a folder's files together, and the process has a
  // limited number of descriptors.
  static constexpr std::size_t kKept = 64;
  // A folder that could not be opened for want of descriptors: its files are stat'ed by full path.
  static constexpr int kByPath = -2;

  static int Opened(int fd) { return fd >= 0 || (errno != EMFILE && errno != ENFILE) ? fd : kByPath; }

  int Folder(std::string_view relative) {
    if (relative == m_lastName) return m_last;
    auto it = m_folders.find(relative);
    if (it == m_folders.end()) {
      if (m_folders.size() >= kKept) CloseFolders();
      const std::string name(relative);
      const int fd = m_root == kByPath ? kByPath
                     : m_root < 0      ? -1
                                       : Opened(::openat(m_root, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      it = m_folders.emplace(name, fd).first;
    }
    m_lastName = it->first;
    m_last = it->second;
    return m_last;
  }

  void CloseFolders() {
    for (const auto& [name, fd] : m_folders)
      if (fd >= 0) ::close(fd);
    m_folders.clear();
    m_lastName = {};
    m_last = -1;
  }

  std::string m_prefix;
  int m_root;
  std::map<std::string, int, std::less<>> m_folders;  // -1: cannot be opened (holds no file)
  std::string_view m_lastName;                        // views a key of m_folders
  int m_last = -1;
};

struct EqualIgnoreCase {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return PathUtil::EqualsIgnoreCase(a, b); }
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
  std::vector<bool> listedLater(files.size());
  {
    std::unordered_set<std::string_view> seen;  // views the manifest's paths
    seen.reserve(files.size());
    for (std::size_t i = files.size(); i-- > 0;)
      listedLater[i] = !seen.insert(files[i].Path ? std::string_view(*files[i].Path) : std::string_view()).second;
  }

  // The recorded stamps by path ignoring case, as the state's map compares them, in constant time.
  std::unordered_map<std::string_view, const FileStamp*, PathUtil::HashIgnoreCase, EqualIgnoreCase> stamps;
  if (mode == VerifyMode::Fast && state.Files) {
    stamps.reserve(state.Files->size());
    for (const auto& [path, stamp] : *state.Files) stamps.emplace(path, &stamp);
  }

  const std::string root = io::SafeFs::RootPrefix(gameFolder);
  FolderStats folders(root);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ManifestFile& file = files[i];
    if (listedLater[i]) continue;
    const std::string relative = io::SafeFs::CheckedRelative(file.Path);
    auto present = folders.Stat(relative);
    if (!present || present->Size != file.Size) {
      missing.push_back(file);
      continue;
    }
    if (!stamps.empty()) {
      auto it = stamps.find(*file.Path);
      if (it != stamps.end()) {
        const FileStamp& stamp = *it->second;
        if (stamp.Size == present->Size && stamp.MtimeTicks == present->MtimeTicks && stamp.Sha256 && file.Sha256 &&
            PathUtil::EqualsIgnoreCase(*stamp.Sha256, *file.Sha256)) {
          good.emplace_hint(good.end(), *file.Path, stamp);  // in constant time when the manifest is sorted
          continue;
        }
      }
    }
    toHash.push_back({&file, fs::path(root + relative)});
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
