/*
 * Runs SHA-256 through one OpenSSL context that the constructor starts, Append feeds and FinishHex
 * reads out and starts again, so one hasher can serve several contents in turn.
 */
#include "core/io/Sha256Hasher.h"

#include <openssl/evp.h>

#include "core/Errors.h"

namespace orv::launcher::core::io {

namespace {

// Fetched once: an implicit fetch on every init costs a provider lookup per file.
const EVP_MD* Sha256() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  // A failed fetch leaves the static null for good, so later calls throw too without trying again.
  if (!md) throw InvalidOperationException("SHA-256 is not available");
  return md;
}

}  // namespace

struct Sha256Hasher::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256Hasher::Sha256Hasher() : m_context(std::make_unique<Context>()) {
  if (!m_context->ctx || EVP_DigestInit_ex(m_context->ctx, Sha256(), nullptr) != 1) {
    throw InvalidOperationException("SHA-256 could not be started");
  }
}

// Defaulted here because unique_ptr needs the complete Context to delete it.
Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::Append(const void* data, std::size_t size) {
  // An empty piece never reaches OpenSSL, so `data` may be null when `size` is 0.
  if (size != 0 && EVP_DigestUpdate(m_context->ctx, data, size) != 1) {
    throw InvalidOperationException("SHA-256 update failed");
  }
}

std::string Sha256Hasher::FinishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(m_context->ctx, digest, &length) != 1 ||
      EVP_DigestInit_ex(m_context->ctx, Sha256(), nullptr) != 1) {
    throw InvalidOperationException("SHA-256 final failed");
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string text(2 * length, '0');
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: 0xA7 becomes "a7".
    text[2 * i] = hex[digest[i] >> 4];
    text[2 * i + 1] = hex[digest[i] & 0x0f];
  }
  return text;
}

}  // namespace orv::launcher::core::io
