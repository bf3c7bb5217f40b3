/*
 * Builds the path an object is stored under: hash "abcd" with encoding "br" gives
 * "objects/ab/abcd.br", and with another encoding or none "objects/ab/abcd".
 */
#include "core/protocol/ObjectKeys.h"

#include "core/Errors.h"

namespace orv::launcher::core::protocol::ObjectKeys {

std::string For(const std::optional<std::string>& sha256, const std::optional<std::string>& enc) {
  if (!sha256 || sha256->size() < 2) throw ArgumentException("object hash too short for a storage key");
  std::string key = "objects/";
  key.append(*sha256, 0, 2);
  key += '/';
  key += *sha256;
  if (enc && *enc == "br") key += ".br";
  return key;
}

}  // namespace orv::launcher::core::protocol::ObjectKeys
