#pragma once
// The values supplied with the build (mirrors, website, channel key, extra CA, version stamp).
// Only LauncherConfig::Default and the HTTP client's default trust read them.
#include <optional>
#include <string>
#include <vector>

namespace orv::launcher::core::BuildValues {

const std::vector<std::string>& Mirrors();
std::string Site();
std::string ChannelPublicKeyPem();
// Extra CA file trusted besides the system's; empty for a release.
std::string CaFile();
// The product version text, "1.0.7+<revision>"; none when the build stamped nothing.
std::optional<std::string> VersionStamp();

}  // namespace orv::launcher::core::BuildValues
