/*
 * Checks how an object's storage path is built from its hash and encoding, with the first two hash
 * characters as a folder.
 */
#include "core/protocol/ObjectKeys.h"

#include <gtest/gtest.h>

#include "core/Errors.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::protocol;

TEST(ObjectKeys, KeyFromHashAndEncoding) {
  const std::string h = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  EXPECT_EQ(ObjectKeys::For(h, "br"), "objects/9f/" + h + ".br");
  EXPECT_EQ(ObjectKeys::For(h, "raw"), "objects/9f/" + h);
  // The encoding match is case-sensitive; other values get no suffix.
  EXPECT_EQ(ObjectKeys::For(h, "BR"), "objects/9f/" + h);
  EXPECT_EQ(ObjectKeys::For(h, std::nullopt), "objects/9f/" + h);
  EXPECT_EQ(ObjectKeys::For("AB", "br"), "objects/AB/AB.br");
  // The folder name needs two characters, so shorter hashes throw.
  EXPECT_THROW(ObjectKeys::For("a", "br"), ArgumentException);
  EXPECT_THROW(ObjectKeys::For("", std::nullopt), ArgumentException);
  EXPECT_THROW(ObjectKeys::For(std::nullopt, "raw"), ArgumentException);
}
