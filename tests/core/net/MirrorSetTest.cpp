/*
 * Pins down how a mirror list remembers which server worked last, and how an object reference is
 * built from a manifest entry, compared and printed. Neither part needs a server.
 */
#include "core/net/MirrorSet.h"

#include <gtest/gtest.h>

#include "core/net/ObjectRef.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::net;

TEST(MirrorSet, WorkedPrefersTheFirstExactMatchAndIgnoresOthers) {
  MirrorSet set({"https://a.example/", "https://b.example/", "https://c.example/", "https://b.example/"});
  EXPECT_EQ(set.Preferred(), 0);
  set.Worked("https://b.example/");
  EXPECT_EQ(set.Preferred(), 1);  // the first of two equal bases
  set.Worked("https://C.example/");
  set.Worked("https://c.example");
  set.Worked("");
  EXPECT_EQ(set.Preferred(), 1);  // ordinal comparison: neither matches
  set.Worked("https://c.example/");
  EXPECT_EQ(set.Preferred(), 2);
  set.Worked("https://a.example/");
  EXPECT_EQ(set.Preferred(), 0);
  ASSERT_EQ(set.Urls().size(), 4u);
  EXPECT_EQ(set.Urls()[3], "https://b.example/");
}

// The preferred index is 0 even when there is no URL at all, so a caller has to check for an empty
// list before using it as an index.
TEST(MirrorSet, EmptySetNeverPrefersAnything) {
  MirrorSet set({});
  set.Worked("https://a.example/");
  EXPECT_EQ(set.Preferred(), 0);
  EXPECT_TRUE(set.Urls().empty());
}

TEST(ObjectRef, OfCopiesTheManifestEntryAndPrintsItsMembersInOrder) {
  protocol::ManifestFile file;
  file.Path = "Data/level1.bin";
  file.Sha256 = std::string(64, 'a');
  file.Enc = "br";
  file.Size = 1000;
  file.Stored = 400;
  const ObjectRef ref = ObjectRef::Of(file);
  EXPECT_EQ(ref, (ObjectRef{std::string(64, 'a'), "br", 1000, 400}));
  EXPECT_TRUE(ref.IsBrotli());
  EXPECT_EQ(ref.ToString(), "ObjectRef { Sha256 = " + std::string(64, 'a') + ", Enc = br, Size = 1000, Stored = 400 }");

  // An entry without hash and encoding still gives a reference: the hash becomes an empty string,
  // and the missing encoding does not count as brotli.
  file.Sha256.reset();
  file.Enc.reset();
  const ObjectRef bare = ObjectRef::Of(file);
  EXPECT_EQ(bare.Sha256, "");
  EXPECT_FALSE(bare.IsBrotli());
  EXPECT_NE(bare, ref);
  EXPECT_FALSE((ObjectRef{"x", "BR", 1, 1}).IsBrotli());  // only exactly "br" is brotli
}
