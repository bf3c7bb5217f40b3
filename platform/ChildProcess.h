#pragma once
// A process this program started, with its own process group so that its whole tree can be ended.
// The object owns the child: it tells whether the child has ended and how, waits for it, ends its
// tree, and releases it. A released child runs on, and when it ends it is reaped in the background,
// so it never lingers as a zombie (whose image can no longer be read). Only children started here
// are ever waited for: the exit status of every other child of the program is left to its owner.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::platform {

class ChildProcess {
 public:
  // No process.
  ChildProcess();
  // Starts `program` directly (no shell, no search of PATH), with argv[0] the program's path followed
  // by `args` exactly as given, in `workingFolder` (the current folder when empty), with the
  // environment of this process, standard input and output shared, every other descriptor closed and
  // the signal dispositions reset. Failures (a missing program or folder, access denied) throw
  // std::system_error with the errno of the failure.
  static ChildProcess Start(const std::filesystem::path& program, const std::vector<std::string>& args,
                            const std::filesystem::path& workingFolder);

  ChildProcess(ChildProcess&& other) noexcept;
  // Releases the process held before.
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  // Releases the process.
  ~ChildProcess();

  // False when the object holds no process; such an object reports an ended process without an
  // exit code.
  explicit operator bool() const { return m_state != nullptr; }
  int Id() const;
  bool HasExited();
  // The exit status once the process has ended: its exit code, or 128 + the signal that ended it,
  // or -1 when something else in this program reaped it. None while it runs.
  std::optional<int> ExitCode();
  // Waits at most `timeout` for the process to end; true when it has ended.
  bool WaitForExit(std::chrono::milliseconds timeout);
  // Ends the process and every process of its group (its children and their children, unless they
  // left the group) with SIGKILL. Nothing when the process has already been reaped.
  void KillTree();
  // Gives the process up: it runs on and is reaped when it ends. The object holds no process after.
  void Release() noexcept;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace orv::platform
