#pragma once
// The signed wrapper that the mirrors serve as the channel pointer file.
#include <optional>
#include <string>

namespace orv::launcher::core::protocol {

struct ChannelEnvelope {
  // The complete JSON text of a ChannelPointer, carried as one string.
  std::optional<std::string> Pointer = std::string();
  // Base64 of the signature over the UTF-8 bytes of Pointer.
  std::optional<std::string> Sig = std::string();
};

}  // namespace orv::launcher::core::protocol
