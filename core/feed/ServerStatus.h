#pragma once
// The game server's state as the website reports it.
#include <cstdint>
#include <optional>

namespace orv::launcher::core::feed {

struct ServerStatus {
  bool Online = false;
  std::optional<std::int32_t> Players;

  bool operator==(const ServerStatus&) const = default;
};

}  // namespace orv::launcher::core::feed
