#pragma once
// A session-wide named manual-reset event ("Local\OrvandelLauncher-started-<pid>"): the file
// <name>.event in UserRuntimeDir(), whose first byte is the state ('1' set, '0' not set). Every live
// handle holds a shared flock on it, so a file that nobody holds was left by processes that died: it
// is stale, counts as no event at all and never reads as set. The last handle to close removes the
// file. Opening, creating and closing are serialised across processes by one guard lock in the same
// folder, so no handle ever attaches to a file that is being removed.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orv::platform {

class NamedEvent {
 public:
  // Creates the event not set, or opens it with its current state when a live one exists.
  // Throws std::system_error.
  static NamedEvent Create(std::string_view name);
  // Opens an existing live event; none when there is none (never creates one; removes a stale file).
  static std::optional<NamedEvent> Open(std::string_view name);

  NamedEvent(NamedEvent&& other) noexcept;
  NamedEvent& operator=(NamedEvent&& other) noexcept;
  ~NamedEvent();

  bool IsSet() const;
  void Set();
  // Closes the handle; the last one removes the event. Not to be called while another thread uses it.
  void Close();

 private:
  NamedEvent(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
  int m_fd = -1;
  std::string m_path;
};

}  // namespace orv::platform
