/*
 * Builds download references from manifest entries, checks the form of a hash and prints a
 * reference as text.
 */
#include "core/net/ObjectRef.h"

#include "core/Invariant.h"

namespace orv::launcher::core::net {

ObjectRef ObjectRef::Of(const protocol::ManifestFile& file) {
  return ObjectRef{file.Sha256.value_or(""), file.Enc.value_or(""), file.Size, file.Stored};
}

bool ObjectRef::IsSha256(std::string_view text) noexcept {
  if (text.size() != 64) return false;
  // Upper-case "A" to "F" fails too, so a hash must be lower-cased before it is checked here.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string ObjectRef::ToString() const {
  return "ObjectRef { Sha256 = " + Sha256 + ", Enc = " + Enc + ", Size = " + Invariant::Format(Size) +
         ", Stored = " + Invariant::Format(Stored) + " }";
}

}  // namespace orv::launcher::core::net
