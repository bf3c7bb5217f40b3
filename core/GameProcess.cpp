#include "core/GameProcess.h"

#include <system_error>

#include "core/Errors.h"
#include "core/Log.h"
#include "core/PathUtil.h"
#include "core/io/SafeFs.h"

namespace orv::launcher::core::GameProcess {

namespace fs = std::filesystem;

namespace {

constexpr const char* kClientName = "KeltoClient";

// The folder's path with its trailing separators removed and one added back.
std::string Prefix(const fs::path& folder) {
  // The closing slash keeps "/games/Kelto" from matching "/games/Kelto2/client"; the root folder
  // ends up as "/".
  std::string s = folder.string();
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s + '/';
}

// Whether `path` lies inside `folder` (ignoring ASCII case), also when the folder is named through a
// symbolic link and the path by where the link leads (the kernel reports images by that path), and,
// with `resolve`, when the path itself goes through a link (a path a process was started under).
bool Inside(const fs::path& path, const fs::path& folder, bool resolve) {
  const fs::path full = PathUtil::FullPath(folder);
  std::vector<std::string> prefixes{Prefix(full)};
  std::error_code ec;
  if (fs::path real = fs::weakly_canonical(full, ec); !ec && real != full) prefixes.push_back(Prefix(real));
  std::vector<std::string> paths{path.lexically_normal().string()};
  if (resolve) {
    if (fs::path real = fs::weakly_canonical(path, ec); !ec) paths.push_back(real.string());
  }
  for (const auto& p : paths)
    for (const auto& prefix : prefixes)
      if (PathUtil::StartsWithIgnoreCase(p, prefix)) return true;
  return false;
}

// The program a process was started as, from its command line: argv[0] when it is a full path, or a
// relative one with its working folder; none when argv[0] was found through the search path or its
// working folder is unknown.
std::optional<fs::path> StartedAs(const platform::ProcessInfo& client) {
  if (!client.CommandLine || client.CommandLine->front().find('/') == std::string::npos) return std::nullopt;
  const fs::path program = client.CommandLine->front();
  if (program.is_absolute()) return program;
  if (client.WorkingFolder) return *client.WorkingFolder / program;
  return std::nullopt;
}

}  // namespace

bool BelongsTo(const platform::ProcessInfo& client, const fs::path& gameFolder) {
  if (client.Zombie) return false;
  if (client.Image) return Inside(*client.Image, gameFolder, false);
  // The image cannot be read (another user's process, one on its way out): it counts unless what can
  // be read of it places it elsewhere.
  if (const auto program = StartedAs(client)) return Inside(*program, gameFolder, true);
  if (client.WorkingFolder) return Inside(*client.WorkingFolder / "", gameFolder, true);
  return true;
}

bool IsRunning(const fs::path& gameFolder) {
  std::vector<platform::ProcessInfo> clients;
  try {
    clients = platform::Processes::FindByName(kClientName);
  } catch (const std::system_error&) {
    RethrowAsCore();
  }
  for (const auto& client : clients)
    if (BelongsTo(client, gameFolder)) return true;
  return false;
}

platform::ChildProcess Start(const fs::path& gameFolder, const std::string& exe, const std::vector<std::string>& args) {
  // The path comes from the manifest; it must not be able to name a program outside the game folder.
  const fs::path program = io::SafeFs::ResolveUnder(gameFolder, exe);
  // This joined text is only for the log; the child receives the arguments as a list, so spaces
  // inside one do not split it.
  std::string line = "start game: " + exe + " ";
  for (size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + args[i];
  Log::Write("INFO", line);
  platform::ChildProcess child;
  try {
    child = platform::ChildProcess::Start(program, args, gameFolder);
  } catch (const std::system_error&) {
    RethrowAsCore();
  }
  if (!child) throw InvalidOperationException("game failed to start");
  // A refusal is only logged, because the game is already running by now.
  if (std::error_code refused = platform::Processes::AllowSetForeground(child.Id()))
    Log::Write("INFO", "AllowSetForegroundWindow(" + std::to_string(child.Id()) + ") refused: " +
                           std::to_string(refused.value()));
  return child;
}

std::optional<fs::path> ImagePath(int processId) { return platform::Processes::ImagePath(processId); }

}  // namespace orv::launcher::core::GameProcess
