#pragma once
// Where an install keeps everything: the install root holds the game folder and the meta folder ".orv"
// with the launcher's records. The paths are computed on each read by joining names to the root.
#include <filesystem>
#include <string>

namespace orv::launcher::core {

class InstallLayout {
 public:
  InstallLayout(std::string gameFolderName, std::filesystem::path root);

  // The game folder's name under the root; the game folder itself is Root() joined with it.
  const std::string& GameFolderName() const { return m_gameFolderName; }
  const std::filesystem::path& Root() const { return m_root; }

  std::filesystem::path Meta() const;     // root/.orv
  std::filesystem::path State() const;    // .orv/state.json
  std::filesystem::path Journal() const;  // .orv/journal.json
  std::filesystem::path Staging() const;  // .orv/staging
  std::filesystem::path Cache() const;    // .orv/cache
  std::filesystem::path Logs() const;     // .orv/logs
  std::filesystem::path Prefs() const;    // .orv/launcher-prefs.json

  // The proposed root of a fresh install: local application data/Programs/Orvandel.
  static std::filesystem::path DefaultRoot();
  // Data kept outside any install: local application data/Orvandel.
  static std::filesystem::path SharedData();
  // True when folder/.orv exists as a folder.
  static bool LooksInstalled(const std::filesystem::path& folder);
  // LooksInstalled and either folder/Game is a folder or folder/.orv/state.json is a file. The name
  // "Game" is fixed here, whatever a layout's game folder is called.
  static bool HoldsGame(const std::filesystem::path& folder);

 private:
  std::string m_gameFolderName;
  std::filesystem::path m_root;
};

}  // namespace orv::launcher::core
