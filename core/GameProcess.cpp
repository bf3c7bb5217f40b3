/*
 * Decides whether a running client belongs to a game folder and starts new clients. The check
 * lists processes by name, then compares each image path with the folder. Starting resolves the
 * program path first, then logs, launches and offers the child the foreground. System errors from
 * listing or launching leave as the core's own exceptions.
 */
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

}  // namespace

bool BelongsTo(const platform::ProcessInfo& client, const fs::path& gameFolder) {
  // An unreadable image counts as a match, so doubt leads to "running" rather than to changing
  // files in use.
  if (!client.Image) return true;
  const std::string image = client.Image->string();
  fs::path full = PathUtil::FullPath(gameFolder);
  if (PathUtil::StartsWithIgnoreCase(image, Prefix(full))) return true;
  std::error_code ec;
  // Needed when the folder is a link: for /home/game pointing to /mnt/game, the image starts with
  // /mnt/game/.
  fs::path resolved = fs::weakly_canonical(full, ec);
  return !ec && resolved != full && PathUtil::StartsWithIgnoreCase(image, Prefix(resolved));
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
