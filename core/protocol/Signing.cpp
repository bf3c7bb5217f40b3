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

#include "core/Errors.h"

namespace orv::launcher::core::protocol::Signing {

namespace {

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The length of the white-space character that `text` starts with (ASCII or a UTF-8 encoded Unicode
// space such as U+00A0 or U+3000), 0 when it starts with something else.
size_t LeadingSpace(std::string_view text) {
  static constexpr std::string_view kUnicodeSpaces[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
  if (text.empty()) return 0;
  if (text[0] == ' ' || (text[0] >= '\t' && text[0] <= '\r')) return 1;
  for (auto space : kUnicodeSpaces)
    if (text.substr(0, space.size()) == space) return space.size();
  return 0;
}

size_t TrailingSpace(std::string_view text) {
  for (size_t n = 1; n <= 3 && n <= text.size(); ++n)
    if (LeadingSpace(text.substr(text.size() - n)) == n) return n;
  return 0;
}

// Standard Base64 with padding. White space of any kind is trimmed from both ends; inside, space, tab,
// CR and LF are skipped and anything else outside the alphabet makes the text invalid.
std::optional<std::vector<unsigned char>> DecodeBase64(std::string_view text) {
  while (size_t n = LeadingSpace(text)) text.remove_prefix(n);
  while (size_t n = TrailingSpace(text)) text.remove_suffix(n);
  std::string s;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s += c;
  if (s.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out;
  for (size_t i = 0; i < s.size(); i += 4) {
    const bool last = i + 4 == s.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s[i + static_cast<size_t>(k)];
      if (c == '=') {
        if (!last || k < 2) return std::nullopt;
        ++pad;
        v[k] = 0;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = Sextet(c);
      if (v[k] < 0) return std::nullopt;
    }
    unsigned triple = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                      (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out.push_back(static_cast<unsigned char>(triple >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>(triple >> 8));
    if (pad < 1) out.push_back(static_cast<unsigned char>(triple));
  }
  return out;
}

using Key = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;

Key ImportKey(std::string_view pem) {
  std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  Key key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
  // A text with a second key is ambiguous: which one the publisher meant is not for the reader to guess.
  const bool second = key && Key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free) != nullptr;
  ERR_clear_error();
  if (!key) throw ArgumentException("The verification key holds no importable public key.");
  if (second) throw ArgumentException("The verification key text holds more than one key.");
  char group[64] = {};
  size_t length = 0;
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
  return rc == 1;
}

}  // namespace

bool Verify(std::string_view data, std::string_view signatureBase64, std::string_view publicKeyPem) {
  auto signature = DecodeBase64(signatureBase64);
  if (!signature) return false;
  Key key = ImportKey(publicKeyPem);
  return VerifyRaw(key.get(), *signature, data);
}

}  // namespace orv::launcher::core::protocol::Signing
