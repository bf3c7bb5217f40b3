/*
 * Wraps an OpenSSL private key and signs with it. The three factories hand their key to Own, which
 * turns a null into an exception, so a constructed ChannelKey holds a key. Signing runs in layers:
 * DerSignature asks OpenSSL, RawSignature unpacks that into fixed-width r and s, and Sign encodes
 * the result as Base64.
 */
#include "tests/support/ChannelKey.h"

#include <openssl/bio.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <stdexcept>

namespace orv::tests {

namespace {

EVP_PKEY* Key(const std::shared_ptr<void>& key) { return static_cast<EVP_PKEY*>(key.get()); }

// Takes over the key. The deleter restores the type that shared_ptr<void> hides, and copies of a
// ChannelKey share one key, freed with the last of them.
std::shared_ptr<void> Own(EVP_PKEY* key) {
  if (!key) throw std::runtime_error("channel key: " + std::string(ERR_error_string(ERR_get_error(), nullptr)));
  return std::shared_ptr<void>(key, [](void* k) { EVP_PKEY_free(static_cast<EVP_PKEY*>(k)); });
}

}  // namespace

ChannelKey ChannelKey::Generate() { return ChannelKey(Own(EVP_EC_gen("P-256"))); }

ChannelKey ChannelKey::FromPemFile(const std::filesystem::path& file) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(file.c_str(), "r"), BIO_free);
  if (!bio) throw std::runtime_error("channel key: cannot open " + file.string());
  return ChannelKey(Own(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)));
}

ChannelKey ChannelKey::Development() { return FromPemFile(std::filesystem::path(ORV_DEV_DIR) / "channel-private.pem"); }

std::string ChannelKey::PublicKeyPem() const {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), Key(m_key)) != 1) throw std::runtime_error("channel key: PEM export");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // `data` points into the BIO's own memory, so the text is copied while the BIO lives.
  std::string lf(data, static_cast<size_t>(size));
  while (!lf.empty() && lf.back() == '\n') lf.pop_back();
  // Trailing line ends are gone by now, so "a\nb\n" becomes "a\r\nb".
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

// ECDSA draws a fresh random value for each signature, so two calls with the same data normally
// give different bytes that both verify.
std::string ChannelKey::DerSignature(std::string_view data) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t size = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, Key(m_key)) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    throw std::runtime_error("channel key: sign");
  // The first call gave only an upper bound. DER length varies with r and s, so the second call
  // reports the real size and the string is cut to it.
  std::string der(size, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &size,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    throw std::runtime_error("channel key: sign");
  der.resize(size);
  return der;
}

std::string ChannelKey::RawSignature(std::string_view data) const {
  const std::string der = DerSignature(data);
  // d2i_ECDSA_SIG moves the pointer it is given, hence a separate variable.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())),
                                                            ECDSA_SIG_free);
  if (!sig) throw std::runtime_error("channel key: DER signature");
  // Padded to 32 bytes each: about one signature in 150 has an r or s with a leading zero byte.
  std::string rs(64, '\0');
  // r fills bytes 0 to 31 and s bytes 32 to 63.
  auto* out = reinterpret_cast<unsigned char*>(rs.data());
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out, 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out + 32, 32) != 32)
    throw std::runtime_error("channel key: r||s");
  return rs;
}

std::string ChannelKey::Sign(std::string_view data) const { return Base64(RawSignature(data)); }

std::string Base64(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes: 64 bytes need 4 * 22 + 1 = 89, and the resize leaves 88.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace orv::tests
