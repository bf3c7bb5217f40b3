#include "app/services/Installer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <system_error>
#include <vector>

#include "app/services/SelfDelete.h"
#include "app/services/Shortcuts.h"
#include "core/AppsAndFeatures.h"
#include "core/Errors.h"
#include "core/GameProcess.h"
#include "core/InstallLayout.h"
#include "core/LauncherConfig.h"
#include "core/Log.h"
#include "core/PathUtil.h"
#include "core/Platform.h"
#include "core/Uninstaller.h"
#include "core/WindowsInstallRegistry.h"
#include "core/io/SafeFs.h"
#include "core/update/SelfUpdater.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"

namespace orv::launcher::services::Installer {

namespace fs = std::filesystem;
namespace core = orv::launcher::core;
namespace SafeFs = core::io::SafeFs;

namespace {

constexpr const char* kOwnKey = "Software\\Orvandel";
constexpr const char* kGameFolder = "Game";
constexpr const char* kTitle = "Uninstall Orvandel";
constexpr std::size_t kFailuresShown = 8;
constexpr const char* kUnnameableFolder =
    "the folder name holds control characters or bytes that are not UTF-8, which desktop shortcuts cannot "
    "name. Choose another folder.";

std::string MessageOf(std::exception_ptr error) {
  std::string message = core::ExceptionMessage(error);
  return message.empty() ? std::string("unknown error") : message;
}

// Runs a std::filesystem step and reports its failure as the core's I/O error.
template <class Step>
void FileStep(Step&& step) {
  try {
    step();
  } catch (const std::system_error&) {
    core::RethrowAsCore();
  }
}

bool AnythingAt(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// Puts a copy of the running launcher at `dest` without ever leaving a partial file there: the copy is
// made complete, executable and flushed under a temporary name in the same folder, then given the
// final name only while that name is still free. The temporary name ends like the self-update's
// leftovers, so a crash mid-copy leaves nothing that the next start or the uninstall does not remove.
void CopyLauncher(const fs::path& exe, const fs::path& dest) {
  const fs::path temp = core::PathUtil::Join(dest.parent_path(), dest.filename().string() + ".copy.orv-tmp");
  try {
    SafeFs::CopyReplace(exe, temp);
    FileStep([&] {
      fs::permissions(temp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    });
    SafeFs::FlushToDisk(temp);
    if (!AnythingAt(dest)) SafeFs::LinkOrCopy(temp, dest);
  } catch (...) {
    // Neither the temporary copy nor the copy operation's own staging file stays behind.
    std::error_code ec;
    fs::remove(temp, ec);
    fs::remove(core::PathUtil::Join(temp.parent_path(), temp.filename().string() + ".orv-tmp"), ec);
    throw;
  }
  // The launcher is in place; a temporary name that cannot be removed now goes with the leftovers.
  std::error_code ec;
  fs::remove(temp, ec);
}

// A regular file (or a link to one) with an execute permission.
bool IsProgram(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  constexpr fs::perms kExec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  return !ec && fs::is_regular_file(status) && (status.permissions() & kExec) != fs::perms::none;
}

void MakeShortcuts(const fs::path& target) {
  try {
    // The icon first, so that no entry names an icon that is not there.
    Shortcuts::WriteIcon();
    CreateShortcut(DesktopShortcut(), target);
    FileStep([] { fs::create_directories(StartMenuFolder()); });
    CreateShortcut(StartMenuFolder() / Shortcuts::FileName, target);
  } catch (...) {
    core::Log::Warn("shortcuts: " + MessageOf(std::current_exception()));
  }
}

void CreateInstall(const fs::path& root, const fs::path& exe, bool createRoot, const std::string& logLine) {
  // Refused before anything is made: an install whose shortcuts could not start it.
  if (!Shortcuts::CanName(root)) throw core::ArgumentException(kUnnameableFolder);
  const core::InstallLayout layout(kGameFolder, root);
  FileStep([&] {
    if (createRoot) fs::create_directories(root);
    fs::create_directories(layout.Meta());
  });
  Register(root, exe, true);
  core::Log::Write("INFO", logLine + root.string());
  StartInstalledCopy(root);
}

// "1.5": one decimal, rounded half away from zero, with a decimal point whatever the locale.
std::string Gigabytes(std::int64_t bytes) {
  const long long tenths = std::llround(static_cast<double>(std::max<std::int64_t>(bytes, 0)) / 1073741824.0 * 10.0);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::optional<fs::path> FindRoot(const fs::path& exeDir) {
  std::optional<std::string> remembered = core::WindowsInstallRegistry().InstallDir();
  if (remembered && core::InstallLayout::LooksInstalled(*remembered)) return fs::path(*remembered);
  if (core::InstallLayout::LooksInstalled(exeDir)) return exeDir;
  return std::nullopt;
}

int Show(const MessageBox::Ask& ask, const std::string& text, unsigned flags) {
  return ask(MessageBox::Box{kTitle, text, flags});
}

bool GameRunning(const fs::path& gameFolder) {
  // When the processes cannot be listed, the game may be running: refuse rather than delete its files
  // from under it.
  try {
    return core::GameProcess::IsRunning(gameFolder);
  } catch (...) {
    return true;
  }
}

}  // namespace

void Install(const fs::path& root, const fs::path& exe) { CreateInstall(root, exe, true, "installed to "); }

void Adopt(const fs::path& root, const fs::path& exe) {
  CreateInstall(root, exe, false, "adopted existing install ");
}

void Register(const fs::path& root, const fs::path& exe, bool shortcuts) {
  const fs::path dest = core::PathUtil::Join(root, core::Platform::LauncherFile);
  // The file comes first, so that a folder that cannot take the launcher is never remembered.
  if (!AnythingAt(dest)) {
    if (!SamePath(dest, exe)) FileStep([&] { CopyLauncher(exe, dest); });
  } else if (!IsProgram(dest)) {
    // Something else holds the launcher's name (a folder, a link to nothing, a file nobody can run):
    // registering it would point the installed-programs entry and the shortcuts at nothing that starts.
    throw core::IoException(core::IoErrorKind::Other,
                            "'" + dest.string() + "' is in the way: it is not a program that can be started");
  }

  core::WindowsInstallRegistry registry;
  const std::optional<std::string> before = registry.InstallDir();
  try {
    FileStep([&] { registry.SetInstallDir(root.string()); });
    FileStep([&] {
      core::AppsAndFeatures::Write(root.string(), dest.string(),
                                   core::LauncherConfig::LauncherVersion().ToString(3));
    });
  } catch (...) {
    try {
      registry.SetInstallDir(before);
    } catch (...) {
    }
    throw;
  }
  if (shortcuts) MakeShortcuts(dest);
}

void EnsureRegistered(const fs::path& root, const fs::path& exe, bool adopted) noexcept {
  try {
    Register(root, exe, adopted && !AnythingAt(DesktopShortcut()));
  } catch (...) {
    core::Log::Warn("register install: " + MessageOf(std::current_exception()));
  }
}

void RecordGame(const std::string& version, std::int64_t bytes) noexcept {
  try {
    FileStep([&] { core::AppsAndFeatures::SetGame(version, bytes); });
  } catch (...) {
    core::Log::Warn("apps entry: " + MessageOf(std::current_exception()));
  }
}

void StartInstalledCopy(const fs::path& root) {
  core::update::SelfUpdater::Relaunch(core::PathUtil::Join(root, core::Platform::LauncherFile)).Release();
}

fs::path DesktopShortcut() { return platform::KnownFolders::Desktop() / Shortcuts::FileName; }

fs::path StartMenuFolder() { return platform::KnownFolders::StartMenuPrograms() / "Orvandel"; }

bool SamePath(const fs::path& a, const fs::path& b) {
  return core::PathUtil::EqualsIgnoreCase(core::PathUtil::FullPath(a).string(), core::PathUtil::FullPath(b).string());
}

int Uninstall(const fs::path& exe, bool launcherRunning, const MessageBox::Ask& ask) {
  const fs::path exeDir = core::PathUtil::Normalize(exe).parent_path();
  const std::optional<fs::path> found = FindRoot(exeDir);
  if (!found) {
    Show(ask, "Orvandel is not installed for this Linux user.", MessageBox::Ok | MessageBox::IconInformation |
                                                                   MessageBox::SetForeground);
    Forget();
    return 0;
  }
  const fs::path root = core::PathUtil::Normalize(*found);
  const core::InstallLayout layout(kGameFolder, root);
  constexpr unsigned kWarning = MessageBox::Ok | MessageBox::IconWarning | MessageBox::SetForeground;
  if (launcherRunning) {
    Show(ask, "Close the Orvandel launcher first, then uninstall again.", kWarning);
    return 1;
  }
  if (GameRunning(root / kGameFolder)) {
    Show(ask, "Orvandel is running. Close the game first, then uninstall again.", kWarning);
    return 1;
  }
  const int answer = Show(ask,
                          "Remove Orvandel and all its game files from\n" + root.string() +
                              "?\n\nYour in-game settings are kept.",
                          MessageBox::YesNo | MessageBox::IconQuestion | MessageBox::DefaultButton2 |
                              MessageBox::SetForeground);
  if (answer != MessageBox::IdYes) return 1;

  core::Uninstaller::Result result;
  try {
    result = core::Uninstaller::RemoveFiles(layout, core::PathUtil::FullPath(exe));
  } catch (...) {
    // What is left of the root could not be listed: the game and meta folders may be gone already, so
    // the records go too, and the report says what happened.
    result.Failed.push_back(root.string() + ": " + MessageOf(std::current_exception()));
  }
  Forget();
  {
    std::error_code ec;
    fs::remove(DesktopShortcut(), ec);
    fs::remove(Shortcuts::IconFile(), ec);
  }
  try {
    if (AnythingAt(StartMenuFolder())) SafeFs::DeleteTree(StartMenuFolder());
  } catch (...) {
  }
  RemoveRuntime();
  if (SamePath(exeDir, root)) {
    try {
      SelfDelete::Schedule(core::PathUtil::FullPath(exe), root);
    } catch (...) {
      result.Failed.push_back(exe.string() + ": " + MessageOf(std::current_exception()));
    }
  }

  if (result.Failed.empty()) {
    Message(kTitle, "Orvandel was removed (" + Gigabytes(result.BytesFreed) + " GB freed).",
            MessageBox::IconInformation, ask);
  } else {
    std::string failures;
    for (std::size_t i = 0; i < result.Failed.size() && i < kFailuresShown; ++i) {
      if (i > 0) failures += "\n";
      failures += result.Failed[i];
    }
    Message(kTitle, "Orvandel was removed, but some files could not be deleted:\n\n" + failures,
            MessageBox::IconWarning, ask);
  }
  return 0;
}

void Forget() noexcept {
  try {
    core::WindowsInstallRegistry().SetInstallDir(std::nullopt);
  } catch (...) {
  }
  try {
    platform::Registry::CurrentUser().DeleteKey(kOwnKey);
  } catch (...) {
  }
  try {
    core::AppsAndFeatures::Remove();
  } catch (...) {
  }
}

void RemoveRuntime() noexcept {
  fs::path shared;
  try {
    shared = core::InstallLayout::SharedData();
  } catch (...) {
    return;
  }
  for (const char* name : {"runtime", "runtime-w7", "cache"}) {
    try {
      const fs::path folder = shared / name;
      if (AnythingAt(folder)) SafeFs::DeleteTree(folder);
    } catch (...) {
    }
  }
  core::Uninstaller::TryRemoveIfEmpty(shared);
}

void Message(const std::string& title, const std::string& text, unsigned icon, const MessageBox::Ask& ask) {
  ask(MessageBox::Box{title, text, MessageBox::Ok | icon | MessageBox::SetForeground});
}

void CreateShortcut(const fs::path& lnk, const fs::path& target) { Shortcuts::Write(lnk, target); }

}  // namespace orv::launcher::services::Installer
