/*
 * Pins down version parsing and ordering, the built-in launcher configuration, the addresses
 * derived from its site, and the platform names. The tests use no files or network; they compare
 * fixed inputs with exact texts, so changing a built-in value means changing it here too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/LauncherConfig.h"
#include "core/Platform.h"
#include "core/Version.h"

using namespace orv::launcher::core;

// The stamp is cut at the first "+", and the rest must be two to four plain decimal numbers that
// fit a 32-bit int; otherwise the result is 0.0.0. So "1.0.7+abc123" gives 1.0.7, while "+1.0" has
// nothing left before the plus.
TEST(Version, ProductStampRule) {
  struct Case {
    std::optional<std::string> stamp;
    std::string expected;
  } cases[] = {
      {"1.0.7+abc123", "1.0.7"},   {"1.0.7", "1.0.7"},          {"1.0.7.4+meta", "1.0.7.4"},
      {"2.1", "2.1"},              {"1", "0.0.0"},              {"abc", "0.0.0"},
      {std::nullopt, "0.0.0"},     {"", "0.0.0"},               {"1.0.7.4.5", "0.0.0"},
      {"1.-1.0", "0.0.0"},         {"1. 0.7", "0.0.0"},         {"1..7", "0.0.0"},
      {"2147483647.0", "2147483647.0"}, {"2147483648.0", "0.0.0"}, {"+1.0", "0.0.0"},
  };
  for (const auto& c : cases) {
    auto stamp = c.stamp ? std::optional<std::string_view>(*c.stamp) : std::nullopt;
    EXPECT_EQ(Version::FromProductStamp(stamp).ToString(), c.expected) << (c.stamp ? *c.stamp : "(none)");
  }
}

TEST(Version, AbsentComponentIsLowerThanAnyPresentOne) {
  auto v = [](const char* t) { return *Version::Parse(t); };
  EXPECT_LT(v("1.0"), v("1.0.7"));
  EXPECT_LT(v("1.0.7"), v("1.0.7.0"));
  EXPECT_LT(v("1.0.7"), v("1.0.10"));
  EXPECT_EQ(v("1.0.7"), v("1.0.7"));
  EXPECT_NE(v("1.0"), v("1.0.0"));
  EXPECT_EQ(v("1.0.7.4").ToString(3), "1.0.7");
  EXPECT_EQ(v("2.1").ToString(3), "2.1.0");
}

TEST(LauncherConfig, BuiltInInstance) {
  const auto& c = LauncherConfig::Default();
  ASSERT_EQ(c.Mirrors.size(), 2u);
  for (const auto& m : c.Mirrors) {
    EXPECT_EQ(m.rfind("https://", 0), 0u) << m;
    EXPECT_EQ(m.back(), '/') << m;
  }
  EXPECT_EQ(c.Channel, "live");
  EXPECT_EQ(c.TargetPlatform, GamePlatform::Linux);
  EXPECT_EQ(c.GameFolder, "Game");
  EXPECT_EQ(c.PrefsKey, "Software\\Pelmar\\Orvandel");
  // The derived addresses append paths that start with a slash, so one at the end of the site
  // would be doubled.
  EXPECT_NE(c.Site.back(), '/');
  // PEM of a P-256 public key: header, two Base64 lines, footer; CRLF; nothing after the footer.
  EXPECT_EQ(c.PublicKeyPem.size(), 180u);
  EXPECT_EQ(c.PublicKeyPem.rfind("-----BEGIN PUBLIC KEY-----\r\n", 0), 0u);
  // Without a line end after the footer, 26+2, 64+2, 60+2 and 24 characters make up the 180
  // checked above.
  EXPECT_TRUE(c.PublicKeyPem.ends_with("-----END PUBLIC KEY-----"));
  EXPECT_EQ(LauncherConfig::UserAgent(), "OrvandelLauncher/" + LauncherConfig::LauncherVersion().ToString());
}

TEST(LauncherConfig, DerivedAddresses) {
  LauncherConfig c;
  c.Site = "https://orvandel.example";
  EXPECT_EQ(c.FeedUrl(), "https://orvandel.example/api/launcher/feed");
  EXPECT_EQ(c.RankingsUrl(), "https://orvandel.example/rankings");
  EXPECT_EQ(c.DiscordLinkUrl(), "https://orvandel.example/discord/link");
  // Addresses are built from the current site on each call, and an empty site leaves just the
  // path.
  c.Site.clear();
  EXPECT_EQ(c.FeedUrl(), "/api/launcher/feed");
}

TEST(Platform, Names) {
  EXPECT_EQ(Platform::GameExe(GamePlatform::Linux), "KeltoClient.x86_64");
  EXPECT_EQ(Platform::GameExe(GamePlatform::Android), "Orvandel.apk");
  EXPECT_EQ(Platform::GameExe(GamePlatform::Windows), "KeltoClient.exe");
  // An unknown platform falls back to the Windows executable name, while ToString gives its bare
  // number.
  EXPECT_EQ(Platform::GameExe(static_cast<GamePlatform>(7)), "KeltoClient.exe");
  EXPECT_STREQ(Platform::LauncherFile, "OrvandelLauncher");
  EXPECT_EQ(ToString(GamePlatform::Linux), "Linux");
  EXPECT_EQ(ToString(static_cast<GamePlatform>(7)), "7");
}
