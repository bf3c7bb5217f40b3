/*
 * Answers questions about running processes by walking /proc; the files and links under /proc/<id>
 * are read afresh on each call and nothing is kept in between. ForEachProcess drives the scans
 * behind FindByName and IsRunningImage through a callback, while Read and ImagePath go straight to
 * one id. Describe gathers what the small readers return into a ProcessInfo. A process can end
 * between being listed and being read, so a reader that fails answers none or false and the scan
 * goes on; a failure to list /proc itself throws.
 */
#include "platform/Processes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/AsciiCase.h"

namespace orv::platform::Processes {

namespace fs = std::filesystem;

namespace {

// The kernel keeps at most this many characters of a command name.
constexpr size_t kCommLength = 15;
constexpr std::string_view kDeleted = " (deleted)";

// Both "Tool.X86_64" and "Tool" give "Tool". The result is a view into the caller's characters and
// must not outlive them.
std::string_view WithoutSuffix(std::string_view s) {
  if (s.size() >= ExecutableSuffix.size() &&
      EqualsIgnoreAsciiCase(s.substr(s.size() - ExecutableSuffix.size()), ExecutableSuffix))
    s.remove_suffix(ExecutableSuffix.size());
  return s;
}

// A command name from the kernel may have lost part of the suffix or of the name itself. For
// "OrvandelLauncher" the full file name has 23 characters, and its first 15, "OrvandelLaunche",
// are what a cut command name is compared with.
bool NameMatches(std::string_view processName, std::string_view name, bool mayBeCut) {
  if (EqualsIgnoreAsciiCase(WithoutSuffix(processName), name)) return true;
  if (!mayBeCut || processName.size() != kCommLength) return false;
  std::string full = std::string(name) + std::string(ExecutableSuffix);
  return full.size() > kCommLength && EqualsIgnoreAsciiCase(std::string_view(full).substr(0, kCommLength), processName);
}

std::optional<std::string> ReadComm(const std::string& procDir) {
  std::ifstream in(procDir + "/comm");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// readlink does not report a cut target, so a result that fills the buffer exactly may be
// incomplete: the buffer doubles (256, 512, ...) and the link is read again until there is room to
// spare.
std::optional<fs::path> ReadLink(const std::string& link) {
  std::string buffer(256, '\0');
  while (true) {
    ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<fs::path> ReadImage(const std::string& procDir) { return ReadLink(procDir + "/exe"); }

// The arguments, NUL-separated in the file; none when it cannot be read or is empty.
std::optional<std::vector<std::string>> ReadCommandLine(const std::string& procDir) {
  std::ifstream in(procDir + "/cmdline", std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(std::move(arg));
  if (in.bad() || args.empty()) return std::nullopt;
  return args;
}

// A zombie's first thread has state Z (or X while it is being reaped) and no other thread is left.
bool ReadZombie(const std::string& procDir) {
  std::ifstream in(procDir + "/status");
  bool ended = false;
  int threads = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("State:")) {
      // Position 6 is just past "State:", so "State:\tZ (zombie)" yields the letter Z.
      const auto letter = line.find_first_not_of(" \t", 6);
      ended = letter != std::string::npos && (line[letter] == 'Z' || line[letter] == 'X');
    } else if (line.starts_with("Threads:")) {
      threads = std::atoi(line.c_str() + 8);
    }
  }
  // The letter alone is not enough, as the first thread can end while others run on. When the file
  // cannot be read, both variables keep their initial values and the answer is false.
  return ended && threads <= 1;
}

// The parts are read one after another, not as one snapshot, so a process that ends midway can
// have an image but no command line.
ProcessInfo Describe(const std::string& procDir, int id, std::optional<fs::path> image) {
  return {.Id = id,
          .Image = std::move(image),
          .Zombie = ReadZombie(procDir),
          .CommandLine = ReadCommandLine(procDir),
          .WorkingFolder = ReadLink(procDir + "/cwd")};
}

bool IsProcessId(const char* s) {
  if (*s == '\0') return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// Calls `visit` with "/proc/<id>" and the id of every process until it returns true; true when one did.
template <typename Visit>
bool ForEachProcess(Visit visit) {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) throw std::system_error(errno, std::generic_category(), "list processes");
  while (true) {
    // readdir returns null both at the end and on failure. Only a cleared errno tells them apart,
    // and the visitor's own calls may have left it set.
    errno = 0;
    dirent* entry = ::readdir(proc.get());
    if (!entry) {
      if (errno != 0) throw std::system_error(errno, std::generic_category(), "list processes");
      return false;
    }
    if (IsProcessId(entry->d_name) && visit(std::string("/proc/") + entry->d_name, entry->d_name)) return true;
  }
}

}  // namespace

std::vector<ProcessInfo> FindByName(std::string_view name) {
  std::vector<ProcessInfo> found;
  ForEachProcess([&](const std::string& dir, const char* id) {
    auto image = ReadImage(dir);
    std::string processName;
    if (image) {
      processName = image->filename().string();
      // The image of a process whose file was removed reads with this mark appended.
      if (processName.size() > kDeleted.size() && processName.ends_with(kDeleted))
        processName.resize(processName.size() - kDeleted.size());
    } else if (auto comm = ReadComm(dir)) {
      processName = *comm;
    } else {
      return false;  // gone meanwhile
    }
    if (NameMatches(processName, name, !image)) found.push_back(Describe(dir, std::stoi(id), std::move(image)));
    return false;
  });
  return found;
}

bool IsRunningImage(const fs::path& file) {
  struct stat target {};
  if (::lstat(file.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return false;
  // stat through the exe link reaches the running file itself, whatever names it has now.
  return ForEachProcess([&](const std::string& dir, const char*) {
    struct stat image {};
    // An inode number is unique only within its device, so both must match. A process whose link
    // cannot be followed counts as no match.
    return ::stat((dir + "/exe").c_str(), &image) == 0 && image.st_dev == target.st_dev &&
           image.st_ino == target.st_ino;
  });
}

std::optional<ProcessInfo> Read(int id) {
  if (id <= 0) return std::nullopt;
  const std::string dir = "/proc/" + std::to_string(id);
  struct stat st {};
  // Tells a missing process from one whose details are unreadable: the latter still gets a
  // ProcessInfo, with those fields empty.
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  return Describe(dir, id, ReadImage(dir));
}

std::optional<fs::path> ImagePath(int id) {
  if (id <= 0) return std::nullopt;
  return ReadImage("/proc/" + std::to_string(id));
}

std::error_code AllowSetForeground(int) { return {}; }

}  // namespace orv::platform::Processes
