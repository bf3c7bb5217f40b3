#pragma once
// Incremental SHA-256: feed bytes in pieces, then take the digest as 64 lower-case hex characters.
// Used wherever content is checked against a manifest hash while it streams (files, decoded objects).
#include <cstddef>
#include <memory>
#include <string>

namespace orv::launcher::core::io {

class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  void Append(const void* data, std::size_t size);
  // The digest of everything appended; the hasher starts afresh afterwards.
  std::string FinishHex();

 private:
  struct Context;
  std::unique_ptr<Context> m_context;
};

}  // namespace orv::launcher::core::io
