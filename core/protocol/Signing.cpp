/*
 * Checks an ECDSA signature with OpenSSL. Verify decodes the Base64 text, ImportKey turns the PEM
 * text into a key, and VerifyRaw rebuilds the signature as DER and lets the EVP interface hash and
 * verify the data. A signature that does not fit ends in false, while an unusable key ends in an
 * exception.
 */
#include "core/protocol/Signing.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/Errors.h"

namespace orv::launcher::core::protocol::Signing {

namespace {

using Key = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;

Key ImportKey(std::string_view pem) {
  std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  Key key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
  // A text with a second key is ambiguous: which one the publisher meant is not for the reader to guess.
  const bool second = key && Key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free) != nullptr;
  // Looking for a second PEM block queues an error even when the first key was good, so the queue
  // is emptied on success too.
  ERR_clear_error();
  if (!key) throw ArgumentException("The verification key holds no importable public key.");
  if (second) throw ArgumentException("The verification key text holds more than one key.");
  char group[64] = {};
  size_t length = 0;
  // The order matters: the group name and length are read only after the key proved to be EC and
  // the query succeeded.
  if (!EVP_PKEY_is_a(key.get(), "EC") ||
      EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1 ||
      std::string_view(group, length) != "prime256v1") {
    ERR_clear_error();
    throw ArgumentException("The verification key is not a P-256 public key.");
  }
  return key;
}

// OpenSSL verifies DER only: r||s is converted first.
bool VerifyRaw(EVP_PKEY* key, const std::vector<unsigned char>& rs, std::string_view data) {
  // Guards the two fixed 32-byte reads below.
  if (rs.size() != 64) return false;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  BIGNUM* r = BN_bin2bn(rs.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(rs.data() + 32, 32, nullptr);
  if (!sig || !r || !s || !ECDSA_SIG_set0(sig, r, s)) {  // set0 takes r and s only on success
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(sig);
    return false;
  }
  unsigned char* der = nullptr;
  // With der null, OpenSSL allocates the buffer itself, hence OPENSSL_free below.
  const int derLength = i2d_ECDSA_SIG(sig, &der);
  ECDSA_SIG_free(sig);
  EVP_MD_CTX* ctx = derLength > 0 ? EVP_MD_CTX_new() : nullptr;
  const int rc = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1
                     ? EVP_DigestVerify(ctx, der, static_cast<size_t>(derLength),
                                        reinterpret_cast<const unsigned char*>(data.data()), data.size())
                     : -1;
  EVP_MD_CTX_free(ctx);
  OPENSSL_free(der);
  ERR_clear_error();  // a failed verify leaves entries on this thread's queue
  // A mismatch gives 0 and other failures may be negative, so a plain truth test would accept
  // errors.
  return rc == 1;
}

}  // namespace

bool Verify(std::string_view data, std::string_view signatureBase64, std::string_view publicKeyPem) {
  auto signature = Base64::Decode(signatureBase64);
  // Decoding comes first, so undecodable signature text gives false even when the key text would
  // throw.
  if (!signature) return false;
  Key key = ImportKey(publicKeyPem);
  return VerifyRaw(key.get(), *signature, data);
}

}  // namespace orv::launcher::core::protocol::Signing
