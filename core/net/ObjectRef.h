#pragma once
// A content-addressed object of the update channel as a download needs to know it in advance: its
// hash (which names it everywhere), how the mirrors store it and its two sizes.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/protocol/ManifestFile.h"

namespace orv::launcher::core::net {

struct ObjectRef {
  // SHA-256 of the decoded content, 64 lower-case hex characters.
  std::string Sha256;
  // Exactly "br": brotli-compressed on the mirrors; anything else (normally "raw"): stored plain.
  std::string Enc;
  // Decoded size in bytes.
  std::int64_t Size = 0;
  // Size in bytes of what a mirror serves (equal to Size for plain objects).
  std::int64_t Stored = 0;

  // The four members of the same names of a manifest entry; an absent text becomes "".
  static ObjectRef Of(const protocol::ManifestFile& file);

  bool IsBrotli() const noexcept { return Enc == "br"; }

  // True for exactly 64 lower-case hex characters: the only form in which a hash may name a file in
  // the staging folder or a path on the mirrors (any other text could name a file elsewhere).
  static bool IsSha256(std::string_view text) noexcept;

  // "ObjectRef { Sha256 = ..., Enc = ..., Size = ..., Stored = ... }"
  std::string ToString() const;

  bool operator==(const ObjectRef&) const = default;
};

}  // namespace orv::launcher::core::net
