#pragma once
// An update channel served by two HTTPS test mirrors shaped like the built-in mirror bases: the first
// at "/", the second under the object-storage prefix. Releases are made with the channel builder.
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChannelBuilder.h"
#include "tests/support/TestMirror.h"

namespace orv::tests {

class TestChannel {
 public:
  // On free ports with a fresh key.
  TestChannel() = default;
  // On the given ports, signed with `key` (the development channel: its fixed ports and the key the
  // built launcher trusts).
  TestChannel(int portA, int portB, ChannelKey key) : A(portA), B(portB), Builder(std::move(key)) {}

  static constexpr const char* FallbackPrefix = "/file/orvandel-launcher/";

  // The two mirror base URLs, in the configuration's order.
  std::vector<std::string> Urls() const { return {A.Url("/"), B.Url(FallbackPrefix)}; }
  // Adds a Linux game release under the next sequence number and serves the whole channel on both.
  void PublishGame(const std::string& version, const std::vector<ChannelBuilder::File>& files,
                   ChannelBuilder::Encoding encoding = ChannelBuilder::Encoding::Smaller);
  // Serves `files` (paths relative to a mirror base) on both mirrors.
  void Serve(const ChannelBuilder::Files& files);
  // The request path on B of a path relative to the mirror base ("objects/..."), as on A with "/".
  static std::string PathOnB(const std::string& relative) { return FallbackPrefix + relative; }

  TestMirror A, B;
  ChannelBuilder Builder{ChannelKey::Generate()};
};

}  // namespace orv::tests
