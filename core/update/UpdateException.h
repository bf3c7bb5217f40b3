#pragma once
// A failure whose message is shown to the player as it stands. The failure behind it, if any, is nested
// (ThrowWithInner / std::throw_with_nested).
#include <stdexcept>
#include <string>

namespace orv::launcher::core::update {

class UpdateException : public std::runtime_error {
 public:
  explicit UpdateException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace orv::launcher::core::update
