/*
 * Starts the log in a given folder, stops it on destruction, and reads the files there back in
 * whatever order the directory lists them.
 */
#include "tests/support/LogCapture.h"

#include <utility>

#include "core/Log.h"
#include "tests/support/TempDir.h"

namespace orv::tests {

namespace Log = launcher::core::Log;

LogCapture::LogCapture(std::filesystem::path folder) : m_folder(std::move(folder)) { Log::Init(m_folder); }

LogCapture::~LogCapture() { Log::Reset(); }

std::string LogCapture::Text() const {
  std::string text;
  if (!std::filesystem::exists(m_folder)) return text;
  for (const auto& e : std::filesystem::directory_iterator(m_folder)) text += ReadFile(e.path());
  return text;
}

void LogCapture::Clear() {
  // The log is reset before its folder is deleted, then started afresh.
  Log::Reset();
  std::filesystem::remove_all(m_folder);
  Log::Init(m_folder);
}

}  // namespace orv::tests
