// The program that the process tests start. When its working folder holds a file "client" it stands in
// for a game client, whatever the launcher passed: it writes the file "started-<pid>" into that folder
// and runs until the folder holds a file "stop". Otherwise its first argument says what to do:
//   sleep <seconds>                      sleep, then exit 0
//   exit <code>                          exit at once with that code
//   report <file> <args...>              write the working folder and the arguments to <file>
//   fds <file>                           write the numbers of the open descriptors to <file>
//   tree <file>                          start a grandchild that sleeps, write its id to <file>, sleep
//   mutex <name> <file>                  try to take the named mutex, write 1 or 0 to <file>, sleep
//   event-create <name> <file> [set]     create the named event (and set it), write <file>, sleep
//   event-set <name>                     open the named event and set it; exit 3 when there is none
//   leader-exit                          end the first thread and sleep on in a second one
// Files are written under a temporary name and renamed, so a test that sees one sees all of it.
// It never outlives the test that started it for long: it dies with its parent, and sleeps at most
// a minute.
#include <dirent.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"

namespace {

constexpr int kLongest = 60;

void WriteAtomically(const std::string& path, const std::string& content) {
  std::string tmp = path + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << content;
  }
  std::filesystem::rename(tmp, path);
}

void SleepSeconds(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

std::string OpenDescriptors() {
  std::string out;
  DIR* dir = ::opendir("/proc/self/fd");
  int own = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
    out += std::string(e->d_name) + "\n";
  }
  ::closedir(dir);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (std::filesystem::exists("client")) {
    WriteAtomically("started-" + std::to_string(::getpid()), "");
    for (int i = 0; i < kLongest * 100 && !std::filesystem::exists("stop"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
  }
  if (argc < 2) return 64;
  std::string mode = argv[1];
  if (mode == "sleep" && argc >= 3) {
    SleepSeconds(std::min(std::atoi(argv[2]), kLongest));
    return 0;
  }
  if (mode == "exit" && argc >= 3) return std::atoi(argv[2]);
  if (mode == "report" && argc >= 3) {
    std::string text = std::filesystem::current_path().string() + "\n";
    for (int i = 3; i < argc; ++i) text += std::string(argv[i]) + '\0';
    WriteAtomically(argv[2], text);
    return 0;
  }
  if (mode == "fds" && argc >= 3) {
    WriteAtomically(argv[2], OpenDescriptors());
    return 0;
  }
  if (mode == "tree" && argc >= 3) {
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      SleepSeconds(kLongest);
      _exit(0);
    }
    WriteAtomically(argv[2], std::to_string(grandchild));
    SleepSeconds(kLongest);
    return 0;
  }
  if (mode == "mutex" && argc >= 4) {
    orv::platform::NamedMutex mutex(argv[2]);
    WriteAtomically(argv[3], mutex.TryAcquire() ? "1" : "0");
    SleepSeconds(kLongest);
    return 0;
  }
  if (mode == "event-create" && argc >= 4) {
    auto event = orv::platform::NamedEvent::Create(argv[2]);
    if (argc >= 5 && std::string(argv[4]) == "set") event.Set();
    WriteAtomically(argv[3], "ready");
    SleepSeconds(kLongest);
    return 0;
  }
  if (mode == "leader-exit") {
    std::thread([] {
      SleepSeconds(kLongest);
      std::_Exit(0);
    }).detach();
    ::pthread_exit(nullptr);
  }
  if (mode == "event-set" && argc >= 3) {
    auto event = orv::platform::NamedEvent::Open(argv[2]);
    if (!event) return 3;
    event->Set();
    return 0;
  }
  return 64;
}
