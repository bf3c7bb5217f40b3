#pragma once
// No mirror gave an acceptable answer. The application tells it from other update failures by its type
// (and may offer offline play); the last failure, if any, is nested.
#include "core/update/UpdateException.h"

namespace orv::launcher::core::net {

class ServerUnreachableException : public update::UpdateException {
 public:
  ServerUnreachableException()
      : update::UpdateException("Cannot reach the update server. Check your internet connection.") {}
};

}  // namespace orv::launcher::core::net
