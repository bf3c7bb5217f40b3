#include "platform/Processes.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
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

std::string_view WithoutSuffix(std::string_view s) {
  if (s.size() >= ExecutableSuffix.size() &&
      EqualsIgnoreAsciiCase(s.substr(s.size() - ExecutableSuffix.size()), ExecutableSuffix))
    s.remove_suffix(ExecutableSuffix.size());
  return s;
}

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

std::optional<fs::path> ReadImage(const std::string& procDir) {
  std::string link = procDir + "/exe";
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

bool IsProcessId(const char* s) {
  if (*s == '\0') return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

}  // namespace

std::vector<ProcessInfo> FindByName(std::string_view name) {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) throw std::system_error(errno, std::generic_category(), "list processes");
  std::vector<ProcessInfo> found;
  while (true) {
    errno = 0;
    dirent* entry = ::readdir(proc.get());
    if (!entry) {
      if (errno != 0) throw std::system_error(errno, std::generic_category(), "list processes");
      break;
    }
    if (!IsProcessId(entry->d_name)) continue;
    std::string dir = std::string("/proc/") + entry->d_name;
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
      continue;  // gone meanwhile
    }
    if (NameMatches(processName, name, !image)) found.push_back({std::stoi(entry->d_name), std::move(image)});
  }
  return found;
}

std::optional<fs::path> ImagePath(int id) {
  if (id <= 0) return std::nullopt;
  return ReadImage("/proc/" + std::to_string(id));
}

std::error_code AllowSetForeground(int) { return {}; }

}  // namespace orv::platform::Processes
