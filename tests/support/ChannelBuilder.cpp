/*
 * Builds a release in memory. AddGame and AddLauncher pass content through StoreObject, which may
 * compress it, and record its hash, sizes and encoding in references held by m_pointer. Stored
 * bytes gather in m_stored by path. The pointer is turned into JSON and signed only when Envelope
 * runs, so changes made to it before that are covered by the signature. Publish works on a copy of
 * m_stored, so a builder can be changed and published again.
 */
#include "tests/support/ChannelBuilder.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

#include "core/Platform.h"
#include "core/PathUtil.h"
#include "core/Time.h"
#include "core/protocol/ObjectKeys.h"
#include "core/protocol/ProtocolJson.h"
#include "tests/support/TempDir.h"

namespace orv::tests {

namespace protocol = launcher::core::protocol;
using launcher::core::GamePlatform;

ChannelBuilder::ChannelBuilder(ChannelKey key, std::string channel)
    : m_key(std::move(key)), m_channel(std::move(channel)) {
  const std::int64_t now = launcher::core::Time::UtcTicksNow();
  m_pointer.Channel = m_channel;
  m_pointer.Seq = 1;
  // Drops the fraction of a second: if a second had 10 ticks, 57 would become 50. Manifests take
  // the same value as their CreatedAt.
  m_pointer.IssuedAt = protocol::DateTimeOffset::FromUtcTicks(now - now % launcher::core::Time::TicksPerSecond);
  m_pointer.Game = std::nullopt;
}

// Smaller keeps the raw bytes unless brotli is strictly shorter, so a tie or empty content stays
// raw. Brotli is kept even when it makes the content longer.
std::pair<std::string, std::int64_t> ChannelBuilder::StoreObject(const std::string& content,
                                                                 const std::string& sha256, Encoding encoding) {
  std::string stored = content;
  std::string enc = "raw";
  if (encoding != Encoding::Raw) {
    std::string compressed = BrotliCompress(content);
    if (encoding == Encoding::Brotli || compressed.size() < content.size()) {
      stored = std::move(compressed);
      enc = "br";
    }
  }
  // Measured before the move below, which gives the content away.
  const auto size = static_cast<std::int64_t>(stored.size());
  // The key is made from the hash and the encoding, so adding the same content again in the same
  // encoding replaces an equal entry.
  m_stored[protocol::ObjectKeys::For(sha256, enc)] = std::move(stored);
  return {enc, size};
}

const ChannelBuilder::GameBuild& ChannelBuilder::AddGame(GamePlatform platform, const std::string& version,
                                                         const std::vector<File>& files, Encoding encoding,
                                                         std::optional<std::string> exe, std::string manifestPath) {
  GameBuild build;
  build.Manifest.Version = version;
  build.Manifest.CreatedAt = m_pointer.IssuedAt;
  build.Manifest.Exe = exe ? std::move(exe) : launcher::core::Platform::GameExe(platform);
  for (const File& f : files) {
    protocol::ManifestFile entry;
    entry.Path = f.Path;
    entry.Size = static_cast<std::int64_t>(f.Content.size());
    // Size and hash describe the content before compression; Enc and Stored describe the bytes
    // kept for serving.
    entry.Sha256 = Sha256Hex(f.Content);
    std::tie(entry.Enc, entry.Stored) = StoreObject(f.Content, *entry.Sha256, encoding);
    entry.Exec = f.Exec;
    build.Manifest.Files->push_back(std::move(entry));
  }
  // Written out once: these exact bytes are stored, hashed and measured, so the reference agrees
  // with what is served.
  build.ManifestBytes = protocol::ProtocolJson::Write(build.Manifest);
  if (manifestPath.empty())
    manifestPath = "manifests/" + launcher::core::PathUtil::ToLowerAscii(launcher::core::ToString(platform)) + "/" +
                   version + ".json";
  m_stored[manifestPath] = build.ManifestBytes;

  build.Ref.Version = version;
  build.Ref.Manifest = manifestPath;
  build.Ref.Sha256 = Sha256Hex(build.ManifestBytes);
  build.Ref.Size = static_cast<std::int64_t>(build.ManifestBytes.size());
  switch (platform) {
    case GamePlatform::Linux: m_pointer.GameLinux = build.Ref; break;
    case GamePlatform::Android: m_pointer.GameAndroid = build.Ref; break;
    default: m_pointer.Game = build.Ref; break;
  }
  // The move comes last because the steps above still read `build`. A second build for the same
  // platform replaces the first, and a reference returned earlier then shows the new one.
  return m_games[platform] = std::move(build);
}

protocol::LauncherRef ChannelBuilder::AddLauncher(std::optional<protocol::LauncherRef> protocol::ChannelPointer::*slot,
                                                  const std::string& version, const std::string& executable,
                                                  Encoding encoding) {
  protocol::LauncherRef ref;
  ref.Version = version;
  ref.Sha256 = Sha256Hex(executable);
  ref.Size = static_cast<std::int64_t>(executable.size());
  std::tie(ref.Enc, ref.Stored) = StoreObject(executable, *ref.Sha256, encoding);
  // The caller picks the member to set, so one method fills each launcher slot of the pointer.
  m_pointer.*slot = ref;
  return ref;
}

protocol::ChannelEnvelope ChannelBuilder::Envelope() const {
  protocol::ChannelEnvelope envelope;
  envelope.Pointer = protocol::ProtocolJson::Write(m_pointer);
  // Signs the very text the envelope carries, not a second serialization of the pointer.
  envelope.Sig = m_key.Sign(*envelope.Pointer);
  return envelope;
}

ChannelBuilder::Files ChannelBuilder::Publish() const { return Publish(Envelope()); }

ChannelBuilder::Files ChannelBuilder::Publish(const protocol::ChannelEnvelope& envelope) const {
  Files files = m_stored;
  // Replaces an entry that a test stored under the pointer's path, in the copy only.
  files[PointerPath()] = protocol::ProtocolJson::Write(envelope);
  return files;
}

std::vector<ChannelBuilder::File> ChannelBuilder::FilesIn(const std::filesystem::path& folder) {
  std::vector<File> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // is_regular_file follows links, so a link to a file has to be ruled out separately.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    files.push_back({entry.path().lexically_relative(folder).generic_string(), ReadFile(entry.path())});
  }
  // Directory iteration has no fixed order; sorting makes the list repeatable.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.Path < b.Path; });
  return files;
}

void ChannelBuilder::WriteTo(const Files& files, const std::filesystem::path& folder) {
  for (const auto& [path, content] : files) WriteFile(folder / path, content);
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("sha256 failed");
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: byte 0xAF adds "a", then "f".
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

std::string BrotliCompress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written, to which the
  // buffer is then cut.
  size_t size = out.size();
  if (!BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()),
                             &size, reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

}  // namespace orv::tests
