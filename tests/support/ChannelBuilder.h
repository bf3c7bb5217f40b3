#pragma once
// Makes a complete update channel release for tests and the demo: content-addressed objects (plain, or
// brotli when that is smaller), a manifest per game release, launcher builds, and the channel pointer
// signed into its envelope. The result is the set of files a mirror serves, by path relative to the
// mirror's base URL, so any mirror can serve it, and several mirrors the same.
//
// Every member of the pointer can be changed before publishing, to make a release that the launcher
// must refuse (another channel, a lower sequence, a wrong manifest hash, a bad signature).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/GamePlatform.h"
#include "core/protocol/ChannelEnvelope.h"
#include "core/protocol/ChannelPointer.h"
#include "core/protocol/Manifest.h"
#include "tests/support/ChannelKey.h"

namespace orv::tests {

class ChannelBuilder {
 public:
  // Path to content, the files a mirror serves.
  using Files = std::map<std::string, std::string>;

  struct File {
    std::string Path;  // relative to the game folder, "/" between segments
    std::string Content;
    std::optional<bool> Exec = std::nullopt;
  };

  enum class Encoding { Smaller, Raw, Brotli };

  // A game release as published: the manifest record and its exact bytes (whose hash and size the
  // reference carries).
  struct GameBuild {
    launcher::core::protocol::Manifest Manifest;
    std::string ManifestBytes;
    launcher::core::protocol::GameRef Ref;
  };

  // A channel named `channel`; the pointer starts at schema 1, sequence 1, issued now, with no releases.
  explicit ChannelBuilder(ChannelKey key, std::string channel = "live");

  // The pointer that Publish signs. AddGame and AddLauncher set its references; tests may change any
  // member afterwards.
  launcher::core::protocol::ChannelPointer& Pointer() { return m_pointer; }
  const ChannelKey& Key() const { return m_key; }

  // Stores the release's objects and its manifest ("manifests/<platform>/<version>.json" unless
  // `manifestPath` is given) and points the pointer's reference for `platform` at it. The manifest's
  // executable is the platform's client name unless `exe` is given.
  const GameBuild& AddGame(launcher::core::GamePlatform platform, const std::string& version,
                           const std::vector<File>& files, Encoding encoding = Encoding::Smaller,
                           std::optional<std::string> exe = std::nullopt, std::string manifestPath = "");

  // Stores a launcher executable as an object and sets the pointer's reference `slot`
  // (&ChannelPointer::Launcher, ::LauncherLegacy or ::LauncherLinux) to it.
  launcher::core::protocol::LauncherRef AddLauncher(
      std::optional<launcher::core::protocol::LauncherRef> launcher::core::protocol::ChannelPointer::*slot,
      const std::string& version, const std::string& executable, Encoding encoding = Encoding::Smaller);

  // "channels/" + channel + ".json", where the launcher looks for the pointer.
  std::string PointerPath() const { return "channels/" + m_channel + ".json"; }
  // The envelope of the pointer as it stands now, signed with the key.
  launcher::core::protocol::ChannelEnvelope Envelope() const;
  // Every object and manifest added so far, and the pointer file holding `envelope` (by default the
  // pointer as it stands, signed).
  Files Publish() const;
  Files Publish(const launcher::core::protocol::ChannelEnvelope& envelope) const;
  // The objects and manifests alone; tests may change or remove entries.
  Files& Stored() { return m_stored; }

  // Every regular file below `folder`, with paths relative to it, in path order.
  static std::vector<File> FilesIn(const std::filesystem::path& folder);
  // Writes each file under `folder` (for a server that serves a folder).
  static void WriteTo(const Files& files, const std::filesystem::path& folder);

 private:
  // Stores `content` as an object; returns its encoding and stored size.
  std::pair<std::string, std::int64_t> StoreObject(const std::string& content, const std::string& sha256,
                                                   Encoding encoding);

  ChannelKey m_key;
  std::string m_channel;
  launcher::core::protocol::ChannelPointer m_pointer;
  Files m_stored;
  std::map<launcher::core::GamePlatform, GameBuild> m_games;
};

// SHA-256 of bytes as 64 lower-case hex characters.
std::string Sha256Hex(std::string_view bytes);
// Brotli at quality 9 with a 4 MiB window.
std::string BrotliCompress(std::string_view bytes);

}  // namespace orv::tests
