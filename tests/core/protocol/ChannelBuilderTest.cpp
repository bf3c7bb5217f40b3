/*
 * Builds small release channels in memory, publishes them to a map from path to bytes, and reads
 * that map back the way a client would follow it. The path runs from the signed envelope to the
 * pointer text inside it, on to the manifest the pointer names, then to the objects whose keys
 * come from a file's hash and encoding. Releases are added and the pointer edited before
 * publishing, because the signature covers the pointer text as it then stands. Further tests cover
 * deliberately mismatched releases, key and signature formats, and folder round trips.
 */
#include "tests/support/ChannelBuilder.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "core/protocol/ObjectKeys.h"
#include "core/protocol/ProtocolJson.h"
#include "core/protocol/Signing.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::protocol;
using orv::tests::ChannelBuilder;
using orv::tests::ChannelKey;

namespace {

bool VerifiesWith(const std::string& publicPem, std::string_view data, const std::string& sigBase64) {
  return Signing::Verify(data, sigBase64, publicPem);
}

// The size is the decoded length the manifest or pointer promises, and it bounds the output
// buffer. Content longer than that makes brotli fail and yields the marker text, which matches
// none of the expected contents.
std::string Decode(const std::string& stored, const std::string& enc, size_t size) {
  if (enc != "br") return stored;
  std::string out(size, '\0');
  size_t outSize = size;
  if (BrotliDecoderDecompress(stored.size(), reinterpret_cast<const uint8_t*>(stored.data()), &outSize,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS)
    return "(not brotli)";
  // Brotli has set outSize to the bytes it really wrote, so content shorter than promised comes
  // back short instead of padded with zero bytes.
  out.resize(outSize);
  return out;
}

// A fixed seed gives the same bytes on each run, so whether they compress does not vary between
// runs.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

}  // namespace

TEST(ChannelBuilder, PublishesAReleaseThatChecksOut) {
  const ChannelKey key = ChannelKey::Generate();
  ChannelBuilder builder(key);
  const std::string compressible(20000, 'a');
  const std::string random = RandomBytes(3000, 1);
  // The manifest keeps this order, so the checks below pick entries by index and contents[] must
  // list the texts in the same order. The true on the first file comes back as Exec.
  const auto& game = builder.AddGame(GamePlatform::Linux, "1.4.0",
                                     {{"KeltoClient.x86_64", random, true}, {"Data/level0", compressible}, {"empty", ""},
                                      {"Data/copy", compressible}});
  builder.AddLauncher(&ChannelPointer::LauncherLinux, "1.0.8", compressible + random);
  builder.Pointer().Notice = "Welcome";
  const auto files = builder.Publish();

  // The pointer file: an envelope whose signature covers exactly the pointer text.
  ASSERT_EQ(files.count("channels/live.json"), 1u);
  auto envelope = ProtocolJson::Read<ChannelEnvelope>(files.at("channels/live.json"));
  ASSERT_TRUE(envelope && envelope->Pointer && envelope->Sig);
  EXPECT_TRUE(VerifiesWith(key.PublicKeyPem(), *envelope->Pointer, *envelope->Sig));
  // A freshly generated key must not verify the same text, which shows that the check above
  // depends on the key.
  EXPECT_FALSE(VerifiesWith(ChannelKey::Generate().PublicKeyPem(), *envelope->Pointer, *envelope->Sig));
  auto pointer = ProtocolJson::Read<ChannelPointer>(*envelope->Pointer);
  ASSERT_TRUE(pointer);
  EXPECT_EQ(pointer->Channel, "live");
  EXPECT_EQ(pointer->Seq, 1);
  EXPECT_EQ(pointer->Notice, "Welcome");
  // No Windows release: the member is left out, which reads as a reference with empty texts.
  ASSERT_TRUE(pointer->Game);
  EXPECT_EQ(pointer->Game->Manifest, "");
  ASSERT_TRUE(pointer->GameLinux && pointer->LauncherLinux);

  // The manifest: at the referenced path, with the referenced hash and size, listing every file.
  const GameRef& ref = *pointer->GameLinux;
  EXPECT_EQ(ref.Version, "1.4.0");
  EXPECT_EQ(ref.Manifest, "manifests/linux/1.4.0.json");
  const std::string& manifestBytes = files.at(*ref.Manifest);
  EXPECT_EQ(manifestBytes, game.ManifestBytes);
  // The hash is taken over the manifest's exact bytes, so reformatting the JSON would break the
  // reference even if its meaning stayed the same.
  EXPECT_EQ(ref.Sha256, orv::tests::Sha256Hex(manifestBytes));
  EXPECT_EQ(ref.Size, static_cast<std::int64_t>(manifestBytes.size()));
  auto manifest = ProtocolJson::Read<Manifest>(manifestBytes);
  ASSERT_TRUE(manifest && manifest->Files);
  EXPECT_EQ(manifest->Version, "1.4.0");
  EXPECT_EQ(manifest->Exe, "KeltoClient.x86_64");
  ASSERT_EQ(manifest->Files->size(), 4u);
  EXPECT_EQ((*manifest->Files)[0].Exec, true);
  EXPECT_EQ((*manifest->Files)[0].Enc, "raw");  // random bytes do not compress
  EXPECT_EQ((*manifest->Files)[1].Enc, "br");
  // Even the shortest brotli stream takes a byte, so an empty file can only grow.
  EXPECT_EQ((*manifest->Files)[2].Enc, "raw");

  // Each object is where its key says, stored as the manifest says, and decodes to the file.
  const std::string contents[] = {random, compressible, "", compressible};
  for (size_t i = 0; i < 4; ++i) {
    const ManifestFile& f = (*manifest->Files)[i];
    // Entries 1 and 3 have the same content and so the same hash, which leads both to one object.
    const auto object = files.find(ObjectKeys::For(f.Sha256, f.Enc));
    ASSERT_NE(object, files.end()) << *f.Path;
    EXPECT_EQ(static_cast<std::int64_t>(object->second.size()), f.Stored) << *f.Path;
    EXPECT_EQ(Decode(object->second, *f.Enc, static_cast<size_t>(f.Size)), contents[i]) << *f.Path;
    EXPECT_EQ(f.Sha256, orv::tests::Sha256Hex(contents[i]));
  }
  const LauncherRef& launcher = *pointer->LauncherLinux;
  const auto object = files.find(ObjectKeys::For(launcher.Sha256, launcher.Enc));
  ASSERT_NE(object, files.end());
  EXPECT_EQ(Decode(object->second, *launcher.Enc, static_cast<size_t>(launcher.Size)), compressible + random);
  // One object for the two identical files: 3 game objects, a launcher, a manifest and the pointer.
  EXPECT_EQ(files.size(), 6u);
}

TEST(ChannelBuilder, ReleasesMadeToBeRefused) {
  ChannelBuilder builder(ChannelKey::Generate());
  // Five bytes of text gain nothing from brotli, so the encoding is requested explicitly.
  builder.AddGame(GamePlatform::Windows, "2.0", {{"a.txt", "hello"}}, ChannelBuilder::Encoding::Brotli);
  builder.Pointer().Channel = "beta";
  builder.Pointer().Seq = 3;
  // These edits replace what AddGame filled in. The envelope is signed afterwards, so its
  // signature is valid although the manifest hash is no longer the computed one.
  builder.Pointer().Game->Sha256 = std::string(64, '0');

  auto envelope = builder.Envelope();
  auto pointer = ProtocolJson::Read<ChannelPointer>(*envelope.Pointer);
  EXPECT_EQ(pointer->Channel, "beta");
  EXPECT_EQ(pointer->Seq, 3);
  EXPECT_EQ(pointer->Game->Sha256, std::string(64, '0'));
  EXPECT_TRUE(VerifiesWith(builder.Key().PublicKeyPem(), *envelope.Pointer, *envelope.Sig));

  // The pointer file stays where the configured channel is looked for.
  envelope.Sig = ChannelKey::Generate().Sign(*envelope.Pointer);
  const auto files = builder.Publish(envelope);
  EXPECT_EQ(ProtocolJson::Read<ChannelEnvelope>(files.at("channels/live.json"))->Sig, envelope.Sig);
  EXPECT_FALSE(VerifiesWith(builder.Key().PublicKeyPem(), *envelope.Pointer, *envelope.Sig));

  // Forced brotli even where it does not pay.
  const auto manifest = ProtocolJson::Read<Manifest>(files.at("manifests/windows/2.0.json"));
  const auto& entry = manifest->Files->at(0);
  EXPECT_EQ(entry.Enc, "br");
  EXPECT_EQ(files.count(ObjectKeys::For(entry.Sha256, "br")), 1u);
}

TEST(ChannelKey, SignaturesAreAlways64BytesAndKeysHaveTheBuiltInShape) {
  const ChannelKey key = ChannelKey::Development();
  const std::string pem = key.PublicKeyPem();
  // The header with its line end takes 28 characters and the footer with the line end before it
  // 26, which leaves 126 for the base64 body and its line break.
  EXPECT_EQ(pem.size(), 180u);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(pem.rfind("-----BEGIN PUBLIC KEY-----\r\n", 0), 0u);
  EXPECT_EQ(pem.substr(pem.size() - 26), "\r\n-----END PUBLIC KEY-----");
  // About one signature in 150 has an r or s with a leading zero byte; each must still be 64 bytes.
  for (int i = 0; i < 300; ++i) {
    const std::string data = "pointer " + std::to_string(i);
    const std::string sig = key.Sign(data);
    // Base64 turns 64 bytes into 22 groups of 4 characters, 88 in all; a signature one byte
    // shorter would give 84.
    ASSERT_EQ(sig.size(), 88u);
    ASSERT_TRUE(VerifiesWith(pem, data, sig)) << i;
  }
  EXPECT_EQ(key.RawSignature("x").size(), 64u);
  const std::string der = key.DerSignature("x");
  EXPECT_EQ(der[0], '\x30');  // an ASN.1 sequence of r and s
  // Two bytes of sequence header plus two integers of at least three bytes each (tag, length, one
  // value byte) make 8.
  EXPECT_GE(der.size(), 8u);
  // A 32-byte integer with its top bit set gets a leading zero byte, so each can take 2 + 33
  // bytes, and 2 + 35 + 35 is 72.
  EXPECT_LE(der.size(), 72u);
}

TEST(ChannelBuilder, FilesFromAFolderAndBackToOne) {
  orv::tests::TempDir dir;
  orv::tests::WriteFile(dir / "src/b/c.bin", "ccc");
  orv::tests::WriteFile(dir / "src/a.txt", "a");
  const auto files = ChannelBuilder::FilesIn(dir / "src");
  ASSERT_EQ(files.size(), 2u);
  // The file written second comes first, so the list follows path order and not creation order.
  // Paths are relative to the folder and use forward slashes.
  EXPECT_EQ(files[0].Path, "a.txt");
  EXPECT_EQ(files[1].Path, "b/c.bin");
  EXPECT_EQ(files[1].Content, "ccc");

  ChannelBuilder builder(ChannelKey::Generate());
  builder.AddGame(GamePlatform::Windows, "1.0", files);
  const auto published = builder.Publish();
  // Published paths contain folders, as in manifests/windows/1.0.json, so WriteTo has to create
  // them below the target.
  ChannelBuilder::WriteTo(published, dir / "mirror");
  for (const auto& [path, content] : published) EXPECT_EQ(orv::tests::ReadFile(dir / "mirror" / path), content);
}
