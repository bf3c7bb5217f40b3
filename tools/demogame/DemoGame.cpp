// The demo game client: a small window that names the release it belongs to (the "release.txt"
// beside it) and the arguments the launcher passed, so that pressing Play visibly starts something.
// Like the real client, it stores its settings blob in the game's preferences on its first start, so
// the launcher's settings panel has the game's settings to show once the demo game has been played.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QStringList>

#include <cstdio>
#include <exception>

#include "core/LauncherConfig.h"
#include "core/settings/GameSettingsStore.h"
#include "core/settings/PlayerPrefs.h"
#include "core/settings/RawJson.h"

namespace {

using orv::launcher::core::settings::RawJson;

// The blob a client writes when it first runs: its defaults for every member the launcher edits, and
// some of its own that the launcher keeps as they are.
RawJson FirstSettings() {
  return RawJson::Object({
      {"Version", RawJson::Integer(orv::launcher::core::settings::GameSettingsStore::BlobVersion)},
      {"MaxFrameRate", RawJson::Integer(1)},
      {"AntiAliasing", RawJson::Integer(0)},
      {"FXAA", RawJson::Bool(false)},
      {"LightingMode", RawJson::Integer(2)},
      {"GrassLevel", RawJson::Integer(3)},
      {"ViewDistance", RawJson::Number(0.55)},
      {"Bloom", RawJson::Bool(true)},
      {"AmbientOcclusion", RawJson::Bool(true)},
      {"Sunshine", RawJson::Bool(false)},
      {"ColorLut", RawJson::Bool(false)},
      {"ColorSharpen", RawJson::Bool(false)},
      {"SkillBloom", RawJson::Bool(false)},
      {"CameraResolutionRate", RawJson::Integer(100)},
      {"MusicVolume", RawJson::Number(0.8)},
      {"SFXVolume", RawJson::Number(1.0)},
      {"AmbientVolume", RawJson::Number(0.7)},
      {"EventsVolume", RawJson::Number(1.0)},
      {"InterfaceScale", RawJson::Number(1.0)},
      {"ShowFramerate", RawJson::Bool(false)},
      {"LiteMode", RawJson::Bool(false)},
      {"LiteModeSetted", RawJson::Bool(false)},
      {"EntitiesNameDisplay", RawJson::Bool(true)},
      {"ShowWings", RawJson::Bool(true)},
      {"ShowPets", RawJson::Bool(true)},
      {"DamageViewMode", RawJson::Integer(0)},
      {"ChatOpacity", RawJson::Number(0.85)},
      {"LastRealm", RawJson::String("Demo")},
  });
}

// Writes the first blob unless the game's preferences hold one already; says which on stdout.
void EnsureSettings() {
  try {
    const orv::launcher::core::settings::PlayerPrefs prefs(orv::launcher::core::LauncherConfig{}.PrefsKey);
    if (prefs.GetString("Settings")) {
      std::puts("demo client: settings kept");
    } else {
      prefs.SetString("Settings", FirstSettings().Dump());
      std::puts("demo client: settings written");
    }
  } catch (const std::exception& e) {
    std::printf("demo client: settings not written: %s\n", e.what());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  EnsureSettings();
  QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/release.txt"));
  QString release = QStringLiteral("unknown");
  if (file.open(QIODevice::ReadOnly)) release = QString::fromUtf8(file.readAll()).trimmed();
  QStringList args = QCoreApplication::arguments().mid(1);

  QLabel window;
  window.setWindowTitle(QStringLiteral("Orvandel demo client ") + release);
  window.setAlignment(Qt::AlignCenter);
  window.setStyleSheet(QStringLiteral("background: #160a08; color: #f2c46b; font-size: 22px; padding: 24px;"));
  window.setText(QStringLiteral("Orvandel demo client\n\nrelease %1\n\n%2")
                     .arg(release, args.isEmpty() ? QStringLiteral("no arguments") : args.join(QLatin1Char(' '))));
  window.resize(640, 360);
  window.show();
  return app.exec();
}
