#pragma once
// The check that a channel pointer comes from the channel's publisher: ECDSA P-256 over SHA-256, the
// signature in the 64-byte r||s form carried as standard Base64.
#include <string_view>

namespace orv::launcher::core::protocol::Signing {

// True only for a valid signature of `data`. Text that is not valid Base64 gives false: white space of
// any kind is trimmed from both ends and space, tab, CR and LF are skipped inside; any other character
// outside the alphabet, misplaced padding or a length that is not a multiple of four is invalid. A
// signature of any length but 64 bytes (a DER signature among them) gives false. A key text that holds
// no P-256 public key, or more than one key, throws ArgumentException.
bool Verify(std::string_view data, std::string_view signatureBase64, std::string_view publicKeyPem);

}  // namespace orv::launcher::core::protocol::Signing
