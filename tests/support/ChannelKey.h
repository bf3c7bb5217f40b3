#pragma once
// An ECDSA P-256 key pair that signs channel pointers the way the channel's publisher does: SHA-256,
// the signature as r followed by s (32 bytes each, big-endian), carried as Base64.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace orv::tests {

class ChannelKey {
 public:
  // A fresh key pair.
  static ChannelKey Generate();
  // The private key in a PEM file, such as the development key in ORV_DEV_DIR.
  static ChannelKey FromPemFile(const std::filesystem::path& file);
  // The development channel key that the launcher built in this tree trusts.
  static ChannelKey Development();

  // The public half as the launcher holds it: SubjectPublicKeyInfo PEM, CRLF line ends, no line break
  // after the footer.
  std::string PublicKeyPem() const;

  // Base64 of the 64-byte r||s signature of SHA-256(data).
  std::string Sign(std::string_view data) const;
  // The same signature as its 64 raw bytes, and in the DER form OpenSSL makes (for tests that need a
  // signature of the wrong form).
  std::string RawSignature(std::string_view data) const;
  std::string DerSignature(std::string_view data) const;

 private:
  explicit ChannelKey(std::shared_ptr<void> key) : m_key(std::move(key)) {}
  std::shared_ptr<void> m_key;  // EVP_PKEY
};

// Standard Base64 with padding, no line breaks.
std::string Base64(std::string_view bytes);

}  // namespace orv::tests
