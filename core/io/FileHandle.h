#pragma once
// Owns one open file descriptor and reports its failures as IoException naming the file. Closing on
// destruction ignores errors; Close() reports them, for files whose writes must be known complete.
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace orv::launcher::core::io {

class FileHandle {
 public:
  FileHandle() = default;
  // Opens `path` with open(2) `flags` (O_CLOEXEC is always added) and `mode` for a new file; throws
  // IoException "open '<path>': <reason>" on failure.
  static FileHandle Open(const std::filesystem::path& path, int flags, unsigned mode = 0);

  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  bool IsOpen() const noexcept { return m_fd >= 0; }
  int Get() const noexcept { return m_fd; }
  const std::filesystem::path& Path() const noexcept { return m_path; }

  // Reads up to `size` bytes; 0 at the end of the file.
  std::size_t Read(void* buffer, std::size_t size);
  // Writes all of `data`.
  void WriteAll(std::string_view data);
  // Writes the file's data and metadata through to the disk (fsync).
  void Sync();
  void Close();

 private:
  FileHandle(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {}
  int m_fd = -1;
  std::filesystem::path m_path;
};

}  // namespace orv::launcher::core::io
