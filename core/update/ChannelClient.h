#pragma once
// Fetches the two channel documents, the signed channel pointer and the release manifest, from the
// mirrors in turn (twice over all of them, starting at the preferred one), refusing answers that are
// too large, unreadable, unsigned, older than what was already seen, for another channel or that fail
// their hash. No acceptable answer anywhere ends in ServerUnreachableException; an authentic answer
// that cannot be used ends at once in an UpdateException for the player.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/Cancellation.h"
#include "core/LauncherConfig.h"
#include "core/net/HttpClient.h"
#include "core/net/MirrorSet.h"
#include "core/protocol/ChannelPointer.h"
#include "core/protocol/GameRef.h"
#include "core/protocol/Manifest.h"

namespace orv::launcher::core::update {

class ChannelClient {
 public:
  // A refused answer: it only moves the rotation on to the next mirror and never leaves the client.
  class BadAnswerException : public std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  static constexpr std::int64_t PointerCap = 65536;

  ChannelClient(std::shared_ptr<net::HttpClient> http, LauncherConfig config, net::MirrorSet& mirrors,
                std::chrono::milliseconds attemptLimit = std::chrono::seconds(20),
                std::chrono::milliseconds passPause = std::chrono::seconds(1));

  // The channel's current signed pointer, with Seq >= minSeq.
  protocol::ChannelPointer GetPointer(std::int64_t minSeq, const CancellationToken& cancel);
  // The manifest the reference names, every file hash checked and lower-cased, with the SHA-256 of its
  // bytes (lower-case hex).
  std::pair<protocol::Manifest, std::string> GetManifest(const protocol::GameRef& game, const CancellationToken& cancel);

 private:
  // The rotation shared by both documents: `validate` gets each body of at most maxBytes bytes.
  void GetValidated(const std::string& path, const std::function<void(const std::string& body)>& validate,
                    std::int64_t maxBytes, const CancellationToken& cancel);

  std::shared_ptr<net::HttpClient> m_http;
  LauncherConfig m_config;
  net::MirrorSet& m_mirrors;
  std::chrono::milliseconds m_attemptLimit;
  std::chrono::milliseconds m_passPause;
};

}  // namespace orv::launcher::core::update
