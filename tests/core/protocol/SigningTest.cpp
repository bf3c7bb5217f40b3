/*
 * Checks how Signing::Verify tells a bad signature from an unusable key: the first gives false,
 * the second throws ArgumentException. ChannelKey supplies the key pairs, their PEM text and
 * signatures in several encodings, which the tests then alter. The order of checks matters too,
 * since text that is not Base64 gives false before the key is looked at.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "core/Errors.h"
#include "core/protocol/Signing.h"
#include "tests/support/ChannelKey.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::protocol;
using orv::tests::Base64;
using orv::tests::ChannelKey;

namespace {

const std::string kPointer = R"({"schema":1,"channel":"live","seq":7})";

// A public key of another kind: "RSA", "ED25519", or "EC" on the P-384 curve.
std::string OtherKindOfKeyPem(const std::string& algorithm) {
  // EVP_PKEY_Q_keygen takes variable arguments and reads the RSA key size as a size_t, so the cast
  // is needed; a plain int could have the wrong width. ED25519 has no size and the argument is
  // ignored.
  EVP_PKEY* key = algorithm == "EC" ? EVP_EC_gen("P-384")
                                    : EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm.c_str(), static_cast<size_t>(2048));
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  char* data = nullptr;
  // The pointer refers to the BIO's own buffer, which has no terminating NUL, so the text is
  // copied by length before the BIO is freed.
  long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(n));
  BIO_free(bio);
  EVP_PKEY_free(key);
  return pem;
}

}  // namespace

TEST(Signing, SignatureCases) {
  const ChannelKey key = ChannelKey::Generate();
  const std::string pem = key.PublicKeyPem();
  const std::string good = key.Sign(kPointer);
  // The first break falls after 10 characters, in the middle of a Base64 group of four, so white
  // space must be dropped before the groups are decoded.
  std::string spaced = " \r\n" + good.substr(0, 10) + " \t" + good.substr(10, 30) + "\r\n" + good.substr(40) + "\n ";
  std::string escaped = R"({"schema":1,"channel":"liv\u0065","seq":7})";
  struct Case {
    const char* name;
    std::string data, signature;
    bool valid;
  } cases[] = {
      {"bare", kPointer, good, true},
      {"white space inside and around", kPointer, spaced, true},
      {"one character changed", R"({"schema":1,"channel":"live","seq":8})", good, false},
      {"JSON escape left in the signed text", escaped, key.Sign(kPointer), false},
      {"empty", kPointer, "", false},
      {"DER form", kPointer, Base64(key.DerSignature(kPointer)), false},
      {"character outside the alphabet", kPointer, good.substr(0, 20) + "*" + good.substr(21), false},
      {"missing padding", kPointer, good.substr(0, good.size() - 1), false},
      {"63 bytes", kPointer, Base64(key.RawSignature(kPointer).substr(0, 63)), false},
      {"r = s = 0", kPointer, Base64(std::string(64, '\0')), false},
      {"r and s above the order", kPointer, Base64(std::string(64, '\xff')), false},
      {"data after padding", kPointer, "AA==AAAA", false},
      {"padding inside the last group", kPointer, good.substr(0, good.size() - 4) + "AA=A", false},
      {"Unicode and ASCII white space around", kPointer, "\xC2\xA0\v" + good + "\f\xE3\x80\x80", true},
      {"vertical tab inside", kPointer, good.substr(0, 10) + "\v" + good.substr(10), false},
      {"no-break space inside", kPointer, good.substr(0, 10) + "\xC2\xA0" + good.substr(10), false},
      {"another key's signature", kPointer, ChannelKey::Generate().Sign(kPointer), false},
  };
  // A valid signature is 64 raw bytes, r then s, in Base64: 88 characters ending in "==". Around
  // the text, Unicode white space is stripped as well, but inside it only space, tab, CR and LF
  // are tolerated, which is why a vertical tab passes at the ends and fails in the middle.
  for (const auto& c : cases) EXPECT_EQ(Signing::Verify(c.data, c.signature, pem), c.valid) << c.name;
}

TEST(Signing, KeysThatAreNotP256PublicKeysThrow) {
  const std::string good = ChannelKey::Generate().Sign(kPointer);
  std::string damaged = ChannelKey::Generate().PublicKeyPem();
  // Both positions lie in the Base64 body, after the 27 characters of the header line. The '!' is
  // outside the alphabet, so the key cannot be decoded whatever the other character becomes.
  damaged[40] = damaged[40] == 'A' ? 'B' : 'A';
  damaged[41] = '!';
  // Both keys are valid on their own; a text holding two is refused instead of the first being
  // used.
  const std::string twoKeys = ChannelKey::Generate().PublicKeyPem() + "\r\n" + ChannelKey::Generate().PublicKeyPem();
  const std::string keys[] = {"",      "not a key", damaged, OtherKindOfKeyPem("RSA"), OtherKindOfKeyPem("ED25519"),
                              OtherKindOfKeyPem("EC"), twoKeys};
  for (const auto& pem : keys) EXPECT_THROW(Signing::Verify(kPointer, good, pem), ArgumentException) << pem;
  // Invalid Base64 is decided before the key is looked at.
  EXPECT_FALSE(Signing::Verify(kPointer, "***", "not a key"));
}

TEST(Signing, TheBuiltInKeyShapeVerifies) {
  const ChannelKey dev = ChannelKey::Development();
  const std::string pem = dev.PublicKeyPem();
  // The length pins the exact form of the PEM text, line breaks included, so Verify is tried on a
  // key laid out this way.
  EXPECT_EQ(pem.size(), 180u);
  EXPECT_TRUE(Signing::Verify(kPointer, dev.Sign(kPointer), pem));
}
