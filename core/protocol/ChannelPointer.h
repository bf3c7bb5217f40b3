#pragma once
// What the channel currently publishes: the releases per platform, the launcher builds and the
// channel's state. Carried as signed text inside a ChannelEnvelope.
#include <cstdint>
#include <optional>
#include <string>

#include "core/protocol/DateTimeOffset.h"
#include "core/protocol/GameRef.h"
#include "core/protocol/LauncherRef.h"

namespace orv::launcher::core::protocol {

struct ChannelPointer {
  std::int32_t Schema = 1;
  std::optional<std::string> Channel = std::string();
  // Publication sequence number; never accepted below the highest one already seen.
  std::int64_t Seq = 0;
  DateTimeOffset IssuedAt;
  // The Windows game release.
  std::optional<GameRef> Game = GameRef();
  std::optional<LauncherRef> Launcher;
  std::optional<LauncherRef> LauncherLegacy;
  std::optional<GameRef> GameLinux;
  std::optional<GameRef> GameAndroid;
  std::optional<LauncherRef> LauncherLinux;
  // Lowest launcher version still allowed to run, as a version text.
  std::optional<std::string> MinLauncher;
  // A message for the player, shown as the channel sends it.
  std::optional<std::string> Notice;
  bool Maintenance = false;
};

}  // namespace orv::launcher::core::protocol
