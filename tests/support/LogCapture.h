#pragma once
// Sends the launcher's log into a folder of the test for the lifetime of the object, and reads back
// what was written there.
#include <filesystem>
#include <string>

namespace orv::tests {

class LogCapture {
 public:
  explicit LogCapture(std::filesystem::path folder);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written so far, the files one after another; "" when nothing was.
  std::string Text() const;
  // Deletes what was written so far.
  void Clear();

 private:
  std::filesystem::path m_folder;
};

}  // namespace orv::tests
