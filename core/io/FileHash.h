#pragma once
// SHA-256 of a file, streamed in chunks of at most 1 MiB through buffers shared by all hashes, so memory
// use does not grow with the file's size or with the number of files hashed one after another.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/Cancellation.h"
#include "core/io/FileHandle.h"

namespace orv::launcher::core::io::FileHash {

inline constexpr std::size_t ChunkSize = 1048576;

// Called with the length of each chunk once it is hashed; what it throws ends the hash.
using ByteCallback = std::function<void(std::int64_t bytes)>;

// Opens an existing file for reading from start to end; others may read, rename or delete it
// meanwhile. Tells the system the reads will be sequential.
FileHandle OpenSequential(const std::filesystem::path& path);

// The file's SHA-256 as 64 lower-case hex characters. `onBytes` (may be empty) runs on the calling
// thread after each chunk; `token` is checked before each read and ends the hash with
// OperationCanceledException.
std::string Sha256(const std::filesystem::path& path, const ByteCallback& onBytes, const CancellationToken& token);
// The same for a file already open (from OpenSequential), read from its current position to its end,
// for callers that look at the open file (its length) before they hash it.
std::string Sha256(FileHandle& file, const ByteCallback& onBytes, const CancellationToken& token);

}  // namespace orv::launcher::core::io::FileHash
