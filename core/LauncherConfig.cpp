/*
 * Builds the launcher's version and default configuration from BuildValues on first use and hands
 * out references to those same objects afterwards. Function-local statics make the first call
 * thread-safe, and an initialiser that throws is run again on the next call.
 */
#include "core/LauncherConfig.h"

#include "core/BuildValues.h"

namespace orv::launcher::core {

const Version& LauncherConfig::LauncherVersion() {
  static const Version version = [] {
    auto stamp = BuildValues::VersionStamp();
    // An absent stamp is passed on as none, leaving the choice of version to FromProductStamp.
    return Version::FromProductStamp(stamp ? std::optional<std::string_view>(*stamp) : std::nullopt);
  }();
  return version;
}

const LauncherConfig& LauncherConfig::Default() {
  static const LauncherConfig config = [] {
    LauncherVersion();  // the version is settled before the instance exists
    LauncherConfig c;
    c.Mirrors = BuildValues::Mirrors();
    c.Channel = "live";
    c.PublicKeyPem = BuildValues::ChannelPublicKeyPem();
    c.Site = BuildValues::Site();
    c.TargetPlatform = GamePlatform::Linux;
    return c;
  }();
  return config;
}

std::string LauncherConfig::UserAgent() { return "OrvandelLauncher/" + LauncherVersion().ToString(); }

}  // namespace orv::launcher::core
