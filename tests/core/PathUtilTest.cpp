/*
 * Checks the purely textual path rules: normalising, joining, containment and comparison without
 * case. The paths needn't exist on disk.
 */
#include <gtest/gtest.h>

#include "core/PathUtil.h"

using namespace orv::launcher::core;

TEST(PathUtil, NormalizeDropsTrailingSeparatorsButKeepsTheRoot) {
  EXPECT_EQ(PathUtil::Normalize("/a/b/").string(), "/a/b");
  // The "." goes, "c" and ".." cancel out, and the doubled separator at the end is dropped, which
  // leaves /a/b.
  EXPECT_EQ(PathUtil::Normalize("/a/./c/../b//").string(), "/a/b");
  EXPECT_EQ(PathUtil::Normalize("/").string(), "/");
}

TEST(PathUtil, JoinAddsOneSeparator) {
  EXPECT_EQ(PathUtil::Join("/a", "b").string(), "/a/b");
  EXPECT_EQ(PathUtil::Join("/a/", "b").string(), "/a/b");
}

// Both paths are normalised first, so /r/Game/../etc counts as /r/etc and lies outside. A root
// lies under itself, and /r/Gamex is not under /r/Game although the text starts the same.
TEST(PathUtil, LiesUnderComparesWholeElements) {
  struct Case {
    const char* path;
    const char* root;
    bool ignoreCase;
    bool expected;
  } cases[] = {
      {"/r/Game/x", "/r/Game", false, true},  {"/r/Game", "/r/Game/", false, true},
      {"/r/Gamex/y", "/r/Game", false, false}, {"/r/game/x", "/r/Game", false, false},
      {"/r/game/x", "/r/Game", true, true},   {"/r/Game/../etc", "/r/Game", false, false},
      {"/x", "/", false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PathUtil::LiesUnder(c.path, c.root, c.ignoreCase), c.expected) << c.path << " under " << c.root;
}

TEST(PathUtil, CaseFoldingIsAsciiOnly) {
  EXPECT_TRUE(PathUtil::EqualsIgnoreCase("KeltoClient", "keltoclient"));
  EXPECT_FALSE(PathUtil::EqualsIgnoreCase("\xC3\x84", "\xC3\xA4"));  // Ä and ä stay apart
  // By raw bytes "B" sorts before "a"; folding the case puts a first.
  EXPECT_LT(PathUtil::CompareIgnoreCase("a", "B"), 0);
  // Names that compare equal must hash equal, or a hash table would miss an entry spelled in
  // another case.
  EXPECT_EQ(PathUtil::HashIgnoreCase{}("Data/X.bin"), PathUtil::HashIgnoreCase{}("data/x.BIN"));
}
