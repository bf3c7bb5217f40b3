#include "platform/ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/Pidfd.h"

extern char** environ;

namespace orv::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Throw(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

enum class Reap { Running, Exited, Gone };

// Reaps the child behind `pidfd` when it has ended, without waiting. `Gone`: something else reaped it.
Reap TryReap(int pidfd, int& exitCode, int flags = 0) {
  while (true) {
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | flags) == 0) {
      if (info.si_pid == 0) return Reap::Running;
      exitCode = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
      return Reap::Exited;
    }
    if (errno == ECHILD) return Reap::Gone;
    if (errno != EINTR) Throw(errno, "wait for child");
  }
}

// Reaps the children that were released while still running: one thread for all of them, waiting on
// their pidfds. It lives for the rest of the program (it is never destroyed, because its thread may
// still run while static objects are torn down).
class Reaper {
 public:
  static Reaper& Instance() {
    static Reaper* reaper = new Reaper();
    return *reaper;
  }

  // Takes over `pidfd` of a running child.
  void Adopt(int pidfd) noexcept {
    try {
      std::lock_guard lock(m_lock);
      m_incoming.push_back(pidfd);
    } catch (...) {
      ::close(pidfd);  // out of memory: the child stays a zombie, which is all that is lost
      return;
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
  }

 private:
  Reaper() {
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) Throw(errno, "start child reaper");
    std::thread([this] { Run(); }).detach();
  }

  void Run() {
    std::vector<int> children;
    std::vector<pollfd> fds;
    while (true) {
      fds.assign(1, pollfd{m_wake, POLLIN, 0});
      for (int fd : children) fds.push_back(pollfd{fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      std::vector<int> running;
      for (size_t i = 0; i < children.size(); ++i) {
        int code = 0;
        bool done = false;
        if (fds[i + 1].revents & (POLLNVAL | POLLERR)) {
          done = true;
        } else if (fds[i + 1].revents) {
          try {
            done = TryReap(children[i], code) != Reap::Running;
          } catch (...) {
            done = true;
          }
        }
        if (done) ::close(children[i]);
        else running.push_back(children[i]);
      }
      children = std::move(running);
      if (fds[0].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] auto n = ::read(m_wake, &count, sizeof count);
        std::lock_guard lock(m_lock);
        children.insert(children.end(), m_incoming.begin(), m_incoming.end());
        m_incoming.clear();
      }
    }
  }

  std::mutex m_lock;
  std::vector<int> m_incoming;
  int m_wake = -1;
};

class FileActions {
 public:
  FileActions() {
    if (int rc = ::posix_spawn_file_actions_init(&m_actions)) Throw(rc, "prepare start");
  }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
  posix_spawn_file_actions_t* Get() { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
 public:
  SpawnAttributes() {
    if (int rc = ::posix_spawnattr_init(&m_attr)) Throw(rc, "prepare start");
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&m_attr); }
  posix_spawnattr_t* Get() { return &m_attr; }

 private:
  posix_spawnattr_t m_attr;
};

}  // namespace

struct ChildProcess::State {
  std::mutex Lock;
  int Pid = 0;
  int PidFd = -1;
  bool Reaped = false;
  int ExitCode = 0;

  // Call with Lock held.
  void Update() {
    if (Reaped) return;
    switch (TryReap(PidFd, ExitCode)) {
      case Reap::Running:
        return;
      case Reap::Gone:
        ExitCode = -1;
        break;
      case Reap::Exited:
        break;
    }
    Reaped = true;
  }
};

ChildProcess::ChildProcess() = default;

ChildProcess ChildProcess::Start(const fs::path& program, const std::vector<std::string>& args,
                                 const fs::path& workingFolder) {
  Reaper::Instance();  // before any child exists, so releasing one never fails
  // Made absolute here: the child changes folder before it runs the program.
  std::string exe = fs::absolute(program).string();
  std::vector<char*> argv;
  argv.push_back(exe.data());
  for (const auto& a : args) {
    if (a.find('\0') != std::string::npos) Throw(EINVAL, "start " + exe + ": argument holds a NUL character");
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);

  FileActions actions;
  if (!workingFolder.empty())
    if (int rc = ::posix_spawn_file_actions_addchdir_np(actions.Get(), workingFolder.c_str())) Throw(rc, "prepare start");
  // Nothing but standard input and output reaches the child, whatever was opened without O_CLOEXEC.
  if (int rc = ::posix_spawn_file_actions_addclosefrom_np(actions.Get(), 3)) Throw(rc, "prepare start");

  SpawnAttributes attr;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (int rc = ::posix_spawnattr_setflags(attr.Get(), flags)) Throw(rc, "prepare start");
  if (int rc = ::posix_spawnattr_setpgroup(attr.Get(), 0)) Throw(rc, "prepare start");
  if (int rc = ::posix_spawnattr_setsigmask(attr.Get(), &none)) Throw(rc, "prepare start");
  if (int rc = ::posix_spawnattr_setsigdefault(attr.Get(), &all)) Throw(rc, "prepare start");

  pid_t pid = 0;
  if (int rc = ::posix_spawn(&pid, exe.c_str(), actions.Get(), attr.Get(), argv.data(), environ))
    Throw(rc, "start " + exe);
  int pidfd = PidfdOpen(pid);
  if (pidfd < 0) {
    int err = errno;
    ::killpg(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    Throw(err, "start " + exe);
  }
  ChildProcess child;
  child.m_state = std::make_unique<State>();
  child.m_state->Pid = pid;
  child.m_state->PidFd = pidfd;
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Release();
    m_state = std::move(other.m_state);
  }
  return *this;
}

ChildProcess::~ChildProcess() { Release(); }

int ChildProcess::Id() const { return m_state ? m_state->Pid : 0; }

bool ChildProcess::HasExited() {
  if (!m_state) return true;
  std::lock_guard lock(m_state->Lock);
  m_state->Update();
  return m_state->Reaped;
}

std::optional<int> ChildProcess::ExitCode() {
  if (!m_state) return std::nullopt;
  std::lock_guard lock(m_state->Lock);
  m_state->Update();
  return m_state->Reaped ? std::optional<int>(m_state->ExitCode) : std::nullopt;
}

bool ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  if (!m_state) return true;
  if (HasExited()) return true;
  // The pidfd stays open until the object lets the process go, so it may be polled without the lock.
  WaitReadable(m_state->PidFd, timeout);
  return HasExited();
}

void ChildProcess::KillTree() {
  if (!m_state) return;
  std::lock_guard lock(m_state->Lock);
  if (m_state->Reaped) return;
  int unused = 0;
  if (TryReap(m_state->PidFd, unused, WNOWAIT) == Reap::Gone) {
    m_state->Reaped = true;
    m_state->ExitCode = -1;
    return;
  }
  // Not reaped yet, so the id still names this child, and its group cannot have been given to anyone
  // else. The leader is signalled through its pidfd too, in case it left its group.
  if (PidfdSendSignal(m_state->PidFd, SIGKILL) != 0 && errno != ESRCH)
    Throw(errno, "kill process " + std::to_string(m_state->Pid));
  if (::killpg(m_state->Pid, SIGKILL) != 0 && errno != ESRCH)
    Throw(errno, "kill process group " + std::to_string(m_state->Pid));
}

void ChildProcess::Release() noexcept {
  if (!m_state) return;
  auto state = std::move(m_state);
  std::lock_guard lock(state->Lock);
  try {
    state->Update();
  } catch (...) {
  }
  if (state->Reaped) ::close(state->PidFd);
  else Reaper::Instance().Adopt(state->PidFd);
}

}  // namespace orv::platform
