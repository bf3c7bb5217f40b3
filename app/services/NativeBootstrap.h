#pragma once
// Makes the native libraries carried inside the executable loadable before the toolkit starts. They
// are the executable's resources under "native/"; unless copies already stand beside the executable,
// they are written into the per-user folder "runtime/<content key>" of the shared data folder and
// loaded from there by full path, in name order, for the life of the process. Folders of other
// contents are deleted. The Linux build links the system's Qt, so its set is empty.
#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orv::launcher::services::NativeBootstrap {

// Where the executable's embedded libraries live among its resources.
inline const QString Resources = QStringLiteral(":/native");

// The resource names ("native/" + file name) of the files in `resources`, in ordinal name order.
std::vector<std::string> LibrarySet(const QString& resources = Resources);

// The first 16 lower-case hex characters of the SHA-256 of name + ":" + length + ";" over the set.
std::string RuntimeKey(const std::vector<std::string>& names, const QString& resources = Resources);

// The whole bootstrap for the executable in `exeDir`. A failure it does not absorb (the folder cannot
// be made, a library cannot be written, or will not load even when written again) propagates: the
// toolkit cannot start without these libraries.
void Run(const std::filesystem::path& exeDir, const QString& resources = Resources);

// The length of the embedded library `name` ("native/..."); -1 when there is none.
std::int64_t ResourceLength(const std::string& name, const QString& resources = Resources);

// Writes the library `name` to `target` through target + "." + pid + ".tmp", flushed to the disk and
// renamed over the target. When the rename fails with an I/O error the temporary file is removed and
// a file already at the target stays; access denied and every other failure propagate.
void Extract(const std::string& name, const std::filesystem::path& target, const QString& resources = Resources);

// Deletes the subfolders of `parent` other than `key`, ignoring a folder that cannot be deleted. A
// failure to list `parent` is logged as WARN "runtime prune: <message>". Never throws.
void PruneOld(const std::filesystem::path& parent, const std::string& key);

}  // namespace orv::launcher::services::NativeBootstrap
