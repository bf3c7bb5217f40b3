#pragma once
// The launcher's built-in configuration: servers, update channel, verification key and the game it
// installs. Nothing of it is read from a file, the registry or the environment; the values come with
// the build (BuildValues) and LauncherConfig::Default is the one instance the program uses.
#include <string>
#include <vector>

#include "core/GamePlatform.h"
#include "core/Version.h"

namespace orv::launcher::core {

struct LauncherConfig {
  std::vector<std::string> Mirrors;  // object-store base URLs, each ending with "/"
  std::string Channel;
  std::string PublicKeyPem;  // the channel verification key, PEM with CRLF line ends
  std::string Site;          // website base URL, no trailing "/"
  std::string UnityProduct = "Orvandel";
  GamePlatform TargetPlatform = GamePlatform::Windows;
  std::string GameFolder = "Game";
  std::string PrefsKey = "Software\\Pelmar\\Orvandel";

  std::string FeedUrl() const { return Site + "/api/launcher/feed"; }
  std::string RankingsUrl() const { return Site + "/rankings"; }
  std::string DiscordLinkUrl() const { return Site + "/discord/link"; }

  // The launcher's own version from the build's version stamp, computed once.
  static const Version& LauncherVersion();
  // The built-in instance.
  static const LauncherConfig& Default();
  // "OrvandelLauncher/" + the version's text, the User-Agent of every request.
  static std::string UserAgent();
};

}  // namespace orv::launcher::core
