/*
 * Checks the App functions that turn start-up input into values: the stage a preview state
 * selects, the line describing an install location, and the location a preview reports. They are
 * called on App itself, with no instance or window, so tables and literal strings are enough to
 * pin their results.
 */
#include "app/App.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using orv::launcher::App;
using orv::launcher::viewmodels::Stage;
namespace core = orv::launcher::core;

TEST(AppStart, PreviewStateIsAStageNameIgnoringCaseOrANumber) {
  // Numbers run from 0 (Starting) to 11 (Error); outer spaces, a plus sign and leading zeros are
  // accepted. Absent, unknown, out-of-range or overflowing text gives Downloading: "12" is one
  // past the end, and "7x" is refused whole rather than read as 7.
  const std::vector<std::pair<std::optional<std::string>, Stage>> cases = {
      {std::nullopt, Stage::Downloading}, {"ready", Stage::Ready},       {"READY", Stage::Ready},
      {"7", Stage::Ready},                {" 7 ", Stage::Ready},         {"+7", Stage::Ready},
      {"install", Stage::Install},        {"0", Stage::Starting},        {"11", Stage::Error},
      {"selfUPDATE", Stage::SelfUpdate},  {"rdy", Stage::Downloading},   {"", Stage::Downloading},
      {"7x", Stage::Downloading},         {"12", Stage::Downloading},    {"-1", Stage::Downloading},
      {"99999999999", Stage::Downloading},
      // Longer than a short string's own buffer: the text lives on the heap (the sanitizer run checks
      // that it is still alive while it is read).
      {"        Maintenance        ", Stage::Maintenance}, {"000000000000000000000000000000000009", Stage::Offline}};
  for (const auto& [text, stage] : cases) EXPECT_EQ(App::PreviewStage(text), stage) << text.value_or("(none)");
}

TEST(AppStart, StartLineNamesVersionPathKindRootAndTheMissingFolder) {
  core::InstallLocation found{core::InstallFind::Found, "/games/Orvandel", std::nullopt};
  EXPECT_EQ(App::StartLine("/games/Orvandel/OrvandelLauncher", found),
            "launcher 1.0.7 at /games/Orvandel/OrvandelLauncher: install Found /games/Orvandel");
  core::InstallLocation missing{core::InstallFind::Missing, "/home/p/.local/share/Programs/Orvandel", "/mnt/old"};
  EXPECT_EQ(App::StartLine("/tmp/OrvandelLauncher", missing),
            "launcher 1.0.7 at /tmp/OrvandelLauncher: install Missing /home/p/.local/share/Programs/Orvandel "
            "(missing: /mnt/old)");
  // The flag adds a fixed missing folder while Kind stays Found, so the "(missing: ...)" part of
  // the line follows MissingDir and not Kind.
  const auto preview = App::PreviewLocation("/opt/orv", true);
  EXPECT_EQ(preview.Kind, core::InstallFind::Found);
  EXPECT_EQ(preview.Root, "/opt/orv");
  EXPECT_EQ(App::StartLine("/opt/orv/OrvandelLauncher", preview),
            "launcher 1.0.7 at /opt/orv/OrvandelLauncher: install Found /opt/orv (missing: D:\\Games\\Orvandel)");
  EXPECT_EQ(App::PreviewLocation("/opt/orv", false).MissingDir, std::nullopt);
}

}  // namespace
