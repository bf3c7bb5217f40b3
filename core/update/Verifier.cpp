#include "core/update/Verifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <string_view>
#include <mutex>
#include <thread>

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

struct Listing {
  std::string_view Path;  // empty for a listing without one
  std::size_t Index;      // in the manifest
};

bool ListedBefore(const Listing& a, const Listing& b) {
  if (const int c = PathUtil::CompareIgnoreCase(a.Path, b.Path)) return c < 0;
  if (const int c = a.Path.compare(b.Path)) return c < 0;
  return a.Index < b.Index;
}

// PathUtil::EqualsIgnoreCase comparing from the ends: neighbours in a folder differ in their names.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = a.size(); i-- > 0;)
    if (PathUtil::FoldAscii(a[i]) != PathUtil::FoldAscii(b[i])) return false;
  return true;
}

// The folded character at `depth`, below every character past the end (a path sorts before its
// longer continuations).
int FoldedAt(const Listing& l, std::size_t depth) {
  return depth < l.Path.size() ? static_cast<unsigned char>(PathUtil::FoldAscii(l.Path[depth])) : -1;
}

// Sorts as ListedBefore does with a three-way radix quicksort (Bentley and Sedgewick) over the folded
// characters: manifest paths share long beginnings, which a comparison sort would fold again and
// again. The ranges still to sort are kept on a stack, not in recursion.
void SortListings(std::vector<Listing>& listings) {
  struct Range {
    std::size_t First, Last, Depth;
  };
  std::vector<Range> pending{{0, listings.size(), 0}};
  while (!pending.empty()) {
    const auto [first, last, depth] = pending.back();
    pending.pop_back();
    if (last - first < 2) continue;
    if (last - first <= 16) {
      std::sort(listings.begin() + static_cast<std::ptrdiff_t>(first),
                listings.begin() + static_cast<std::ptrdiff_t>(last), ListedBefore);
      continue;
    }
    const int pivot = FoldedAt(listings[first + (last - first) / 2], depth);
    std::size_t lt = first, i = first, gt = last;
    while (i < gt) {
      const int c = FoldedAt(listings[i], depth);
      if (c < pivot) std::swap(listings[lt++], listings[i++]);
      else if (c > pivot) std::swap(listings[i], listings[--gt]);
      else ++i;
    }
    pending.push_back({first, lt, depth});
    pending.push_back({gt, last, depth});
    if (pivot < 0)  // equal ignoring case: ordinally, then by listing
      std::sort(listings.begin() + static_cast<std::ptrdiff_t>(lt), listings.begin() + static_cast<std::ptrdiff_t>(gt),
                ListedBefore);
    else
      pending.push_back({lt, gt, depth + 1});
  }
}

// What one stretch of the listings found, in listing order.
struct Stretch {
  std::vector<ManifestFile> Missing;
  std::vector<ToHash> Hash;
  std::vector<std::pair<std::size_t, const FileStamp*>> Good;  // manifest index of the key, recorded stamp
  std::size_t IllegalAt = SIZE_MAX;  // manifest index of its first illegal path
  std::exception_ptr Illegal;
};

// Where the stretches of the sorted listings begin, and the end (no stretch for no listing): about kStretch listings each, never
// splitting the listings of one path ignoring case.
std::vector<std::size_t> StretchBounds(const std::vector<Listing>& order) {
  constexpr std::size_t kStretch = 2048;
  if (order.empty()) return {0};
  std::vector<std::size_t> bounds{0};
  for (std::size_t at = kStretch; at < order.size(); at += kStretch) {
    while (at < order.size() && SameIgnoringCase(order[at].Path, order[at - 1].Path)) ++at;
    if (at < order.size() && at > bounds.back()) bounds.push_back(at);
  }
  bounds.push_back(order.size());
  return bounds;
}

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

  // The listings in the order of the result's map (by path ignoring case), then ordinally, then in
  // manifest order: the stamps are then found by walking the state's map alongside, each file's entry
  // is added at the end of the result, and a path listed more than once sits together.
  std::vector<Listing> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = {files[i].Path ? std::string_view(*files[i].Path) : std::string_view(), i};
  if (!std::is_sorted(order.begin(), order.end(), ListedBefore)) SortListings(order);

  // The recorded stamps; walked in step with the listings, or looked up one by one when the state
  // holds many more files than the manifest.
  const protocol::InstallState::FileMap* recorded =
      mode == VerifyMode::Fast && state.Files && !state.Files->empty() ? &*state.Files : nullptr;
  const bool walk = recorded && recorded->size() / 4 <= files.size();

  // The pass is mostly stat calls, which the kernel serves in parallel: stretches of the sorted
  // listings, none splitting a path (ignoring case), go to the hashing threads, each with folder
  // handles of its own; their results are joined in listing order.
  const std::vector<std::size_t> bounds = StretchBounds(order);
  const std::string root = io::SafeFs::RootPrefix(gameFolder);
  std::vector<Stretch> stretches(bounds.size() - 1);
  ParallelFor(stretches.size(), HashingDegree(), cancel, [&](std::size_t n, const CancellationToken&) {
    Stretch& out = stretches[n];
    FolderStats folders(root);
    std::string relative;
    auto next = walk ? recorded->lower_bound(order[bounds[n]].Path) : protocol::InstallState::FileMap::const_iterator();
    auto stampOf = [&](std::string_view path) -> const FileStamp* {
      if (!walk) {
        const auto it = recorded->find(path);
        return it == recorded->end() ? nullptr : &it->second;
      }
      for (; next != recorded->end(); ++next)
        if (const int c = PathUtil::CompareIgnoreCase(next->first, path); c >= 0) return c == 0 ? &next->second : nullptr;
      return nullptr;
    };
    for (std::size_t group = bounds[n]; group < bounds[n + 1];) {
      // One path ignoring case: one key of the result, the first trusted listing's (in manifest order).
      const std::string_view key = order[group].Path;
      std::size_t groupEnd = group + 1;
      while (groupEnd < order.size() && SameIgnoringCase(order[groupEnd].Path, key)) ++groupEnd;
      const FileStamp* stamp = nullptr;
      bool looked = false;
      std::size_t trusted = files.size();
      for (std::size_t k = group; k < groupEnd; ++k) {
        const std::size_t i = order[k].Index;
        // A path listed more than once names one file: its last listing is the one checked, so that the
        // download, the apply and the stamps (which follow the missing list) all agree on one content.
        if (k + 1 < groupEnd && order[k + 1].Path == order[k].Path) continue;
        const ManifestFile& file = files[i];
        try {
          io::SafeFs::CheckedRelative(file.Path, relative);
        } catch (const InvalidDataException&) {
          if (i < out.IllegalAt) {
            out.IllegalAt = i;
            out.Illegal = std::current_exception();
          }
          continue;
        }
        if (out.Illegal) continue;
        auto present = folders.Stat(relative);
        if (!present || present->Size != file.Size) {
          out.Missing.push_back(file);
          continue;
        }
        if (recorded && !looked) {
          stamp = stampOf(*file.Path);
          looked = true;
        }
        if (stamp && stamp->Size == present->Size && stamp->MtimeTicks == present->MtimeTicks && stamp->Sha256 &&
            file.Sha256 && PathUtil::EqualsIgnoreCase(*stamp->Sha256, *file.Sha256)) {
          trusted = std::min(trusted, i);
          continue;
        }
        out.Hash.push_back({&file, fs::path(root + relative)});
      }
      if (trusted < files.size()) out.Good.emplace_back(trusted, stamp);
      group = groupEnd;
    }
  });

  // The run ends with the error of the first illegal path in manifest order.
  std::size_t illegalAt = files.size();
  std::exception_ptr illegal;
  for (auto& stretch : stretches) {
    if (stretch.Illegal && stretch.IllegalAt < illegalAt) {
      illegalAt = stretch.IllegalAt;
      illegal = stretch.Illegal;
    }
    for (auto& file : stretch.Missing) missing.push_back(std::move(file));
    toHash.insert(toHash.end(), stretch.Hash.begin(), stretch.Hash.end());
    // The stretches follow the result's order: each entry goes at its end. Made here, the entries stay
    // in this thread's heap rather than spread over the workers'.
    for (const auto& [index, stamp] : stretch.Good) good.emplace_hint(good.end(), *files[index].Path, *stamp);
  }
  if (illegal) std::rethrow_exception(illegal);
  // Hashed in manifest order, as listed.
  std::sort(toHash.begin(), toHash.end(), [](const ToHash& a, const ToHash& b) { return a.File < b.File; });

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
