/*
 * Builds an install's paths by joining fixed names to its root, and tests folders for signs of an
 * install. The path methods never touch the disk, so a returned path may not exist; only the two
 * folder tests look.
 */
#include "core/InstallLayout.h"

#include "core/PathUtil.h"
#include "platform/KnownFolders.h"

namespace orv::launcher::core {

namespace fs = std::filesystem;
using PathUtil::Join;

namespace {

// Both checks answer false when the file system cannot tell, as for a path that does not exist.
bool IsFolder(const fs::path& p) {
  // Receives the error so that the call answers false instead of throwing.
  std::error_code ec;
  return fs::is_directory(p, ec);
}
bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

InstallLayout::InstallLayout(std::string gameFolderName, fs::path root)
    : m_gameFolderName(std::move(gameFolderName)), m_root(std::move(root)) {}

fs::path InstallLayout::Meta() const { return Join(m_root, ".orv"); }
fs::path InstallLayout::State() const { return Join(Meta(), "state.json"); }
fs::path InstallLayout::Journal() const { return Join(Meta(), "journal.json"); }
fs::path InstallLayout::Staging() const { return Join(Meta(), "staging"); }
fs::path InstallLayout::Cache() const { return Join(Meta(), "cache"); }
fs::path InstallLayout::Logs() const { return Join(Meta(), "logs"); }
fs::path InstallLayout::Prefs() const { return Join(Meta(), "launcher-prefs.json"); }

// Lies under "Programs", which keeps a default install apart from SharedData although both end in
// the same name.
fs::path InstallLayout::DefaultRoot() {
  return Join(Join(platform::KnownFolders::LocalAppData(), "Programs"), "Orvandel");
}

fs::path InstallLayout::SharedData() { return Join(platform::KnownFolders::LocalAppData(), "Orvandel"); }

bool InstallLayout::LooksInstalled(const fs::path& folder) { return IsFolder(Join(folder, ".orv")); }

// A meta folder alone is not enough: it needs a game folder or a state record beside it.
bool InstallLayout::HoldsGame(const fs::path& folder) {
  return LooksInstalled(folder) && (IsFolder(Join(folder, "Game")) || IsFile(Join(Join(folder, ".orv"), "state.json")));
}

}  // namespace orv::launcher::core
