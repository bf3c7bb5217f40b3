/*
 * Checks Base64 in both directions, first on short fixed texts with each padding length, then on
 * growing byte strings compared with a second encoder.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Base64.h"
#include "tests/support/ChannelKey.h"

using namespace orv::launcher::core;

TEST(Base64Test, EncodesAsTheStandardSays) {
  struct Case {
    const char* bytes;
    const char* text;
  };
  // The last case needs the end of the alphabet: FF FE FB splits into the six-bit groups 63, 63,
  // 59, 59, which is //77.
  const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE\xFB", "//77"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64::Encode(c.bytes), c.text) << c.bytes;
    auto back = Base64::Decode(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(std::string(back->begin(), back->end()), c.bytes);
  }
  // Every length and every byte value, against OpenSSL's encoder.
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(Base64::Encode(bytes), orv::tests::Base64(bytes)) << bytes.size();
    auto back = Base64::Decode(Base64::Encode(bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), bytes);
    // 7 shares no factor with 256, so the first 256 steps append each byte value once, zero
    // included.
    bytes += static_cast<char>(i * 7 + 3);
  }
}
