#pragma once
// Sends the launcher's log into a folder of its own for the lifetime of the object, so that a test can
// read back the lines it caused; the log goes nowhere again afterwards.
#include <string>

#include "tests/support/TempDir.h"

namespace orv::tests {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written so far, every day's file in name order.
  std::string Text() const;

 private:
  TempDir m_dir;
};

}  // namespace orv::tests
