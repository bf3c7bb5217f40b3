/*
 * Unpacks the embedded libraries into a folder named after their key and loads them into the
 * process. Run lists the set, derives the key from names and lengths, and then for each library
 * writes the file if its size differs and loads it; one that will not load is written and tried
 * once more. Folders of other keys are pruned only after every library has loaded, so a failed
 * start deletes none of them.
 */
#include "app/services/NativeBootstrap.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/Errors.h"
#include "core/InstallLayout.h"
#include "core/Log.h"
#include "core/io/FileHandle.h"
#include "core/io/SafeFs.h"
#include "core/io/Sha256Hasher.h"

namespace orv::launcher::services::NativeBootstrap {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view Prefix = "native/";
constexpr std::size_t CopyBuffer = 4096;

// Expects a name that starts with the prefix and cuts by length alone: "native/libx.so" gives
// "libx.so".
std::string FileNameOf(const std::string& name) { return name.substr(Prefix.size()); }

QString ResourcePath(const std::string& name, const QString& resources) {
  return resources + QLatin1Char('/') + QString::fromStdString(FileNameOf(name));
}

// dlopen by full path; the loader's own text on failure.
bool Load(const fs::path& path, std::string& error) {
  // RTLD_NOW resolves the symbols here, so an unresolvable one fails now and not at a later call;
  // RTLD_GLOBAL offers the library's symbols to those loaded after it. The handle is dropped on
  // purpose, which keeps the library loaded.
  if (::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr) return true;
  const char* text = ::dlerror();
  error = text != nullptr ? text : "unknown loader error";
  return false;
}

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::vector<std::string> LibrarySet(const QString& resources) {
  std::vector<std::string> names;
  for (const QString& file : QDir(resources).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted))
    names.push_back(std::string(Prefix) + file.toStdString());
  // The directory listing comes unsorted, and both the key and the load order depend on this
  // order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string RuntimeKey(const std::vector<std::string>& names, const QString& resources) {
  std::string text;
  for (const auto& name : names) text += name + ":" + std::to_string(ResourceLength(name, resources)) + ";";
  core::io::Sha256Hasher hasher;
  hasher.Append(text.data(), text.size());
  return hasher.FinishHex().substr(0, 16);
}

std::int64_t ResourceLength(const std::string& name, const QString& resources) {
  QFile resource(ResourcePath(name, resources));
  if (!resource.open(QIODevice::ReadOnly)) return -1;
  return resource.size();
}

void Extract(const std::string& name, const fs::path& target, const QString& resources) {
  QFile resource(ResourcePath(name, resources));
  if (!resource.open(QIODevice::ReadOnly))
    throw core::IoException(core::IoErrorKind::FileNotFound, "no embedded library " + name);
  // The process id keeps two launchers that extract at the same time from writing into one
  // temporary file.
  const fs::path temporary = target.native() + "." + std::to_string(::getpid()) + ".tmp";
  {
    auto out = core::io::FileHandle::Open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0755);
    char buffer[CopyBuffer];
    while (true) {
      const qint64 n = resource.read(buffer, sizeof buffer);
      if (n < 0) throw core::IoException(core::IoErrorKind::Other, "read embedded library " + name);
      if (n == 0) break;
      out.WriteAll(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    // Flushed before the rename, so that a crash cannot leave the final name on a file whose data
    // never reached the disk.
    out.Sync();
  }
  if (::rename(temporary.c_str(), target.c_str()) == 0) return;
  // Saved at once, since the unlink below may overwrite errno.
  const int err = errno;
  if (core::IoKindFromErrno(err) == core::IoErrorKind::AccessDenied) {
    ::unlink(temporary.c_str());
    core::ThrowIo(err, "move to '" + target.string() + "' from", temporary);
  }
  // Another launcher's copy in the way (or any other I/O failure): keep what is there.
  ::unlink(temporary.c_str());
}

void PruneOld(const fs::path& parent, const std::string& key) {
  std::error_code ec;
  fs::directory_iterator it(parent, ec);
  // A failed open or increment leaves the iterator at the end and sets `ec`, so the loop stops and
  // the warning after it reports the cause. The separate `kind` keeps an entry that cannot be
  // examined from ending the loop.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kind;
    if (!it->is_directory(kind) || it->path().filename() == key) continue;
    try {
      core::io::SafeFs::DeleteTree(it->path());
    } catch (...) {
      // It stays for a later start.
    }
  }
  if (ec) core::Log::Warn("runtime prune: " + ec.message() + " (" + parent.string() + ")");
}

void Run(const fs::path& exeDir, const QString& resources) {
  const auto names = LibrarySet(resources);
  if (names.empty()) return;
  // One missing file is enough to unpack the whole set. When all stand beside the executable,
  // nothing is loaded or pruned here.
  if (std::all_of(names.begin(), names.end(), [&](const auto& n) { return IsFile(exeDir / FileNameOf(n)); })) return;

  const std::string key = RuntimeKey(names, resources);
  const fs::path parent = core::InstallLayout::SharedData() / "runtime";
  const fs::path folder = parent / key;
  try {
    fs::create_directories(folder);
  } catch (...) {
    core::RethrowAsCore();
  }
  for (const auto& name : names) {
    const std::string file = FileNameOf(name);
    const fs::path path = folder / file;
    std::error_code ec;
    const auto length = fs::file_size(path, ec);
    // `ec` is tested first because a failed file_size returns the largest value, which casts to
    // -1, the same number ResourceLength gives for a missing resource. Equal sizes do not prove
    // equal contents; a damaged copy that will not load is caught below.
    if (ec || static_cast<std::int64_t>(length) != ResourceLength(name, resources)) Extract(name, path, resources);
    std::string error;
    if (Load(path, error)) continue;
    core::Log::Warn("native " + file + " would not load (" + error + "); extracting it again");
    std::error_code ignored;
    // Extract keeps an existing target when its rename fails, so the bad copy is removed first.
    fs::remove(path, ignored);
    Extract(name, path, resources);
    if (!Load(path, error)) throw core::InvalidOperationException("native " + file + " would not load (" + error + ")");
  }
  PruneOld(parent, key);
}

}  // namespace orv::launcher::services::NativeBootstrap
