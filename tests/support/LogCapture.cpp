#include "tests/support/LogCapture.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/Log.h"

namespace orv::tests {

LogCapture::LogCapture() { launcher::core::Log::Init(m_dir.Path()); }

LogCapture::~LogCapture() { launcher::core::Log::Reset(); }

std::string LogCapture::Text() const {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(m_dir.Path())) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::string all;
  for (const auto& f : files) all += ReadFile(f);
  return all;
}

}  // namespace orv::tests
