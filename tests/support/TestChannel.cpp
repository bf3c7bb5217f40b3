/*
 * Raises the channel pointer's sequence number before publishing, then puts the same files on both
 * mirrors, which differ only in the prefix before each path.
 */
#include "tests/support/TestChannel.h"

namespace orv::tests {

void TestChannel::PublishGame(const std::string& version, const std::vector<ChannelBuilder::File>& files,
                              ChannelBuilder::Encoding encoding) {
  Builder.AddGame(launcher::core::GamePlatform::Linux, version, files, encoding);
  Builder.Pointer().Seq += 1;
  Serve(Builder.Publish());
}

void TestChannel::Serve(const ChannelBuilder::Files& files) {
  A.PutAll(files, "/");
  B.PutAll(files, FallbackPrefix);
}

}  // namespace orv::tests
