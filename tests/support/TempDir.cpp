/*
 * Gives tests a uniquely named folder that is deleted with its object, and helpers to write and
 * read whole files as exact bytes. The helpers throw on failure, while the destructor collects
 * errors in an error code so that cleanup does not throw.
 */
#include "tests/support/TempDir.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <stdlib.h>

namespace orv::tests {

TempDir::TempDir() {
  auto base = std::filesystem::temp_directory_path() / "orv-test-XXXXXX";
  std::string pattern = base.string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in NUL.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  m_path = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; give write access back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links; without the second test, a link could change the mode of a
    // folder outside this one. Access is added before the iterator steps into the folder.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(m_path, ec);
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  // An empty file inserts nothing, and the result is "".
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace orv::tests
