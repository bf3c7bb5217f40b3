/*
 * Checks the paths that InstallLayout derives from a root, the default folders under the user's
 * data folder, and the two questions asked of a folder on disk: whether it looks installed and
 * whether it holds a game.
 */
#include <gtest/gtest.h>

#include "core/InstallLayout.h"
#include "tests/support/SandboxHome.h"

using namespace orv::launcher::core;
using orv::tests::WriteFile;
namespace fs = std::filesystem;

TEST(InstallLayout, PathsHangOffTheRootWithOneSeparator) {
  // A trailing slash on the root must not double the separator in the paths below it, though
  // Root() returns it as given.
  for (const char* root : {"/games/Orvandel", "/games/Orvandel/"}) {
    InstallLayout layout("Game", root);
    EXPECT_EQ(layout.GameFolderName(), "Game");
    EXPECT_EQ(layout.Root(), fs::path(root));
    EXPECT_EQ(layout.Meta(), "/games/Orvandel/.orv");
    EXPECT_EQ(layout.State(), "/games/Orvandel/.orv/state.json");
    EXPECT_EQ(layout.Journal(), "/games/Orvandel/.orv/journal.json");
    EXPECT_EQ(layout.Staging(), "/games/Orvandel/.orv/staging");
    EXPECT_EQ(layout.Cache(), "/games/Orvandel/.orv/cache");
    EXPECT_EQ(layout.Logs(), "/games/Orvandel/.orv/logs");
    EXPECT_EQ(layout.Prefs(), "/games/Orvandel/.orv/launcher-prefs.json");
  }
}

TEST(InstallLayout, DefaultRootAndSharedDataFollowTheUsersDataFolder) {
  // The sandbox has to exist before the static calls, which look up the user's data folder.
  orv::tests::SandboxHome home;
  EXPECT_EQ(InstallLayout::DefaultRoot(), home.DataHome() / "Programs" / "Orvandel");
  EXPECT_EQ(InstallLayout::SharedData(), home.DataHome() / "Orvandel");
}

TEST(InstallLayout, WhatLooksInstalledAndWhatHoldsAGame) {
  orv::tests::SandboxHome home;
  const fs::path h = home.Home();
  fs::create_directories(h / "meta-only/.orv");
  fs::create_directories(h / "with-game/.orv");
  fs::create_directories(h / "with-game/Game");
  WriteFile(h / "with-state/.orv/state.json", "{}");
  // Here .orv is a file, so the folder does not look installed, and the Game folder beside it does
  // not count either.
  WriteFile(h / "orv-file/.orv", "");
  fs::create_directories(h / "orv-file/Game");
  // A folder named state.json is no state file: .orv still makes it look installed, but it holds
  // no game.
  fs::create_directories(h / "state-folder/.orv/state.json");

  // A game is held when .orv is a folder and there is either a Game folder or a state file;
  // with-game and with-state each have just one of the two.
  struct Case {
    const char* folder;
    bool looksInstalled, holdsGame;
  } cases[] = {
      {"meta-only", true, false}, {"with-game", true, true},       {"with-state", true, true},
      {"orv-file", false, false}, {"state-folder", true, false}, {"absent", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InstallLayout::LooksInstalled(h / c.folder), c.looksInstalled) << c.folder;
    EXPECT_EQ(InstallLayout::HoldsGame(h / c.folder), c.holdsGame) << c.folder;
  }
}
