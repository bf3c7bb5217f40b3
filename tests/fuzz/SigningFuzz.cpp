// The envelope's signature check: an envelope read from any bytes is checked without an error; a
// genuine signature verifies however its text is wrapped in white space, and one changed in a single
// bit, or made over other bytes, does not.
#include "core/protocol/ProtocolJson.h"
#include "core/protocol/Signing.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/ChannelKey.h"

using namespace orv::launcher::core::protocol;
using orv::fuzz::Expect;

namespace {

// The build tree's development key: the same for every run, so a crash reproduces.
const orv::tests::ChannelKey& Key() {
  static const orv::tests::ChannelKey key = orv::tests::ChannelKey::Development();
  return key;
}

const std::string& Pem() {
  static const std::string pem = Key().PublicKeyPem();
  return pem;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view rest = orv::fuzz::Text(data + 1, size - 1);

  if (mode % 2 == 0) {
    std::optional<ChannelEnvelope> envelope;
    if (!orv::fuzz::AcceptsJson([&] { envelope = ProtocolJson::Read<ChannelEnvelope>(rest); }) || !envelope) return 0;
    (void)Signing::Verify(envelope->Pointer.value_or(""), envelope->Sig.value_or(""), Pem());
    return 0;
  }

  // The bytes are signed here; the mode's bits choose the white space around and inside the text.
  const std::string raw = Key().RawSignature(rest);
  std::string sig = orv::tests::Base64(raw);
  static constexpr const char* kSpace[] = {"", " ", "\r\n", "\t \n"};
  std::string wrapped = kSpace[(mode >> 1) & 3];
  for (std::size_t i = 0; i < sig.size(); ++i) {
    if (i > 0 && i % 4 == 0 && (mode & 0x40)) wrapped += kSpace[(mode >> 3) & 3];
    wrapped += sig[i];
  }
  wrapped += kSpace[(mode >> 5) & 1];
  Expect(Signing::Verify(rest, wrapped, Pem()), "a genuine signature does not verify");

  std::string flipped = raw;
  flipped[(rest.size() + mode) % flipped.size()] ^= static_cast<char>(1 << (mode % 8));
  Expect(!Signing::Verify(rest, orv::tests::Base64(flipped), Pem()), "a changed signature verifies");
  Expect(!Signing::Verify(std::string(rest) + "!", sig, Pem()), "a signature verifies other bytes");
  return 0;
}
