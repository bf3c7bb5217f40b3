#include "core/Log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include "core/Errors.h"
#include "core/Time.h"

namespace orv::launcher::core::Log {

namespace fs = std::filesystem;

namespace {

std::mutex& DirMutex() {
  static std::mutex m;
  return m;
}
std::optional<fs::path>& DirSlot() {
  static std::optional<fs::path> dir;
  return dir;
}
// Serialises appends within the process; flock does the same across processes.
std::mutex& AppendMutex() {
  static std::mutex m;
  return m;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Opens the day's file for appending, -1 when it cannot be. Anything at its name that is not a file of
// its own (a symbolic or hard link planted there, a FIFO) is removed and the file made afresh, so a line
// never lands in a file elsewhere and the log never waits for a reader.
int OpenForAppend(const fs::path& file) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) return fd;
      ::close(fd);
    } else if (errno != ELOOP && errno != ENXIO) {
      return -1;
    }
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return -1;
  }
  return -1;
}

void Append(const fs::path& dir, const std::string& line) {
  std::lock_guard lock(AppendMutex());
  auto today = Time::ToLocal(std::chrono::system_clock::now());
  fs::path file = dir / ("launcher-" + Time::FormatCompactDate(today) + ".log");
  int fd = OpenForAppend(file);
  if (fd < 0) return;
  // Another launcher may append to the same file during a hand-over: hold the file while writing, so
  // the signature is written once and no line is torn.
  if (::flock(fd, LOCK_EX) == 0) {
    struct stat st {};
    std::string bytes;
    if (::fstat(fd, &st) == 0 && st.st_size == 0) bytes = "\xEF\xBB\xBF";
    bytes += line;
    WriteAll(fd, bytes.data(), bytes.size());
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
}

}  // namespace

void Init(const fs::path& folder) {
  {
    std::lock_guard lock(DirMutex());
    DirSlot() = folder;
  }
  try {
    fs::create_directories(folder);
    auto limit = fs::file_time_type::clock::now() - std::chrono::hours(24 * 14);
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name.size() < 13 || name.rfind("launcher-", 0) != 0 || name.substr(name.size() - 4) != ".log") continue;
      if (fs::last_write_time(entry.path()) < limit) fs::remove(entry.path());
    }
  } catch (...) {
    // The log's own clean-up fails silently; the first error ends it.
  }
}

void Write(std::string_view level, std::string_view message) {
  try {
    auto now = Time::ToLocal(std::chrono::system_clock::now());
    std::string line = Time::FormatTimeOfDay(now);
    line += ' ';
    line += level;
    if (level.size() < 5) line.append(5 - level.size(), ' ');
    line += ' ';
    line += message;
    line += "\r\n";
    std::optional<fs::path> dir;
    {
      std::lock_guard lock(DirMutex());
      dir = DirSlot();
    }
    if (!dir) return;
    Append(*dir, line);
  } catch (...) {
    // Nothing the log does may reach its caller.
  }
}

void Warn(std::string_view message) { Write("WARN", message); }

void Error(std::string_view message, std::exception_ptr error) {
  if (!error) {
    Write("ERROR", message);
    return;
  }
  try {
    Write("ERROR", std::string(message) + ": " + ExceptionText(error));
  } catch (...) {
  }
}

void Error(std::string_view message, const std::exception& error) {
  try {
    Write("ERROR", std::string(message) + ": " + ExceptionText(error));
  } catch (...) {
  }
}

std::optional<fs::path> Dir() {
  std::lock_guard lock(DirMutex());
  return DirSlot();
}

void Reset() {
  std::lock_guard lock(DirMutex());
  DirSlot().reset();
}

}  // namespace orv::launcher::core::Log
