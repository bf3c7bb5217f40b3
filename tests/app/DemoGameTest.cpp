// The demo game client, run as built: on its first start it stores a settings blob of the game's form
// in the game's preferences, so the settings panel has every page to show; a blob already there (one
// the player has changed through the launcher) stays as it is.
#include <QProcess>
#include <gtest/gtest.h>

#include <string>

#include "core/LauncherConfig.h"
#include "core/settings/GameSettingsStore.h"
#include "core/settings/PlayerPrefs.h"
#include "tests/app/support/QtWait.h"
#include "tests/support/SandboxHome.h"

namespace orv::launcher::tests {
namespace {

using core::settings::GameSettingsStore;
using core::settings::PlayerPrefs;

// Starts the demo client, waits for its word on the settings, and ends it.
std::string RunDemoClient() {
  QProcess client;
  client.start(QStringLiteral(ORV_DEMO_CLIENT), {});
  std::string said;
  const bool answered = ProcessEventsUntil([&] {
    client.waitForReadyRead(10);
    said += client.readAllStandardOutput().toStdString();
    return said.find('\n') != std::string::npos;
  });
  client.kill();
  client.waitForFinished();
  EXPECT_TRUE(answered) << said;
  return said;
}

TEST(DemoGameTest, FirstStartStoresTheGameSettingsAndLaterStartsKeepThem) {
  orv::tests::SandboxHome home;
  const PlayerPrefs prefs(core::LauncherConfig{}.PrefsKey);
  GameSettingsStore store(prefs);
  store.Load();
  ASSERT_FALSE(store.Loaded());

  EXPECT_EQ(RunDemoClient(), "demo client: settings written\n");
  store.Load();
  ASSERT_TRUE(store.Loaded());
  // Every member the settings pages show, in the game's own form.
  for (const char* member : {"MaxFrameRate", "AntiAliasing", "FXAA", "LightingMode", "GrassLevel", "ViewDistance",
                             "Bloom", "AmbientOcclusion", "Sunshine", "ColorLut", "MusicVolume", "SFXVolume",
                             "AmbientVolume", "EventsVolume", "InterfaceScale", "ShowFramerate", "LiteMode",
                             "EntitiesNameDisplay", "ShowWings", "ShowPets", "DamageViewMode"})
    EXPECT_NE(store.Data().Find(member), nullptr) << member;
  EXPECT_EQ(store.ViewDistance(), 0.55f);
  EXPECT_EQ(store.GetFloat("MusicVolume", 1), 0.8f);

  store.SetMaxFrameRate(5);
  store.Save();
  const auto saved = prefs.GetString("Settings");
  EXPECT_EQ(RunDemoClient(), "demo client: settings kept\n");
  EXPECT_EQ(prefs.GetString("Settings"), saved);
}

}  // namespace
}  // namespace orv::launcher::tests
