#pragma once
// A folder on another file system than a given one, for tests of what crosses file systems (a move
// that has to copy): a fresh folder in /dev/shm when that is another file system, else a tmpfs mounted
// inside the given folder for the test's lifetime (which needs the right to mount). Path() is empty
// when neither can be had; the test then skips with a reason.
#include <filesystem>
#include <string>

namespace orv::tests {

class OtherFileSystem {
 public:
  // `size` is the tmpfs's size option ("4m") where one has to be mounted.
  explicit OtherFileSystem(const std::filesystem::path& near, const std::string& size = "4m");
  ~OtherFileSystem();
  OtherFileSystem(const OtherFileSystem&) = delete;
  OtherFileSystem& operator=(const OtherFileSystem&) = delete;

  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
  bool m_mounted = false;
};

}  // namespace orv::tests
