// The feed client's offline half: the cache file and the picture names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/Log.h"
#include "core/Time.h"
#include "core/feed/FeedClient.h"
#include "core/feed/FeedJson.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::feed;
using orv::tests::ReadFile;
using orv::tests::TempDir;
using orv::tests::WriteFile;
namespace fs = std::filesystem;

namespace {

// The client under test gets a null HTTP client, so these tests may only use what works from disk:
// Cached and the static ImageFileName. The log is set up anew for each test, because what is
// logged, or not logged, is part of what they check.
class FeedCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::Init(m_dir / "logs"); }
  // TearDown runs before the members are destroyed, so the log is reset while m_dir still exists.
  void TearDown() override { Log::Reset(); }

  // Gives an empty string when the log folder does not exist, so a test can compare with ""
  // whether or not logging has created anything.
  std::string LogText() const {
    std::string text;
    if (!fs::exists(m_dir / "logs")) return text;
    for (const auto& e : fs::directory_iterator(m_dir / "logs")) text += ReadFile(e.path());
    return text;
  }

  TempDir m_dir;
  // Must stay below m_dir: members are initialised in declaration order and the cache path is
  // built from it.
  FeedClient m_client{nullptr, LauncherConfig{}, m_dir / "cache"};
};

}  // namespace

TEST_F(FeedCacheTest, CachedReadsWhatFeedJsonWrote) {
  LauncherFeed feed;
  feed.News->push_back(NewsItem{"T", "2026-11-16", "event", "S", "https://w.example/i.png", "https://w.example/n"});
  feed.Server = ServerStatus{true, 128};
  WriteFile(m_dir / "cache/feed.json", FeedJson::Write(feed));
  EXPECT_EQ(m_client.Cached(), feed);
  EXPECT_EQ(LogText(), "");
}

TEST_F(FeedCacheTest, MissingOrNullCacheIsNoFeedWithoutALogLine) {
  EXPECT_FALSE(m_client.Cached());
  WriteFile(m_dir / "cache/feed.json", "null");
  EXPECT_FALSE(m_client.Cached());
  EXPECT_EQ(LogText(), "");
}

TEST_F(FeedCacheTest, DamagedCacheIsNoFeedWithOneWarning) {
  // In turn: text cut off inside the array, a string where a number belongs, an empty file, and a
  // byte order mark before a list of the wrong type.
  for (const char* content : {"{\"news\":[", R"({"server":{"players":"1234"}})", "", "\xEF\xBB\xBF{\"news\":5}"}) {
    SCOPED_TRACE(content);
    // Starting each pass with an empty log makes the one-line count below cover this content
    // alone.
    Log::Reset();
    fs::remove_all(m_dir / "logs");
    Log::Init(m_dir / "logs");
    WriteFile(m_dir / "cache/feed.json", content);
    EXPECT_FALSE(m_client.Cached());
    const std::string log = LogText();
    const auto at = log.find(" WARN  unreadable feed.json: ");
    EXPECT_NE(at, std::string::npos) << log;
    // The first line break being the last character means one line. An empty log would pass too,
    // since both sides become npos, so the search for the warning text above is what rules out
    // silence.
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "exactly one line: " << log;
  }
}

TEST(FeedImageName, FirstTwentyFourHexOfTheUrlsHashAndTheExtensionRule) {
  struct Case {
    const char* url;
    const char* name;  // a hash of "*" stands for any 24 lower-case hex characters
  };
  // The two banner.png rows differ only in the query and get different hashes, yet the query never
  // supplies the extension. A four-letter extension is kept with its case, while the five-letter
  // one, an empty one and a dot in a folder name all end in .img.
  const Case cases[] = {
      {"https://w.example/news/banner.jpeg", "39108fa7acea38bd2c62943e.jpeg"},
      {"https://w.example/news/banner.png?v=2", "910fd311a7970019119db4dc.png"},
      {"https://w.example/news/banner.png?v=3", "59bba5f7e6e6a2b8c45fc398.png"},
      {"HTTPS://w.example/x.gif", "f166bf091a789dcffcb981f4.gif"},
      {"https://w.example/news/banner.image", "*.img"},
      {"https://w.example/news/banner", "*.img"},
      {"https://w.example/news/banner.", "*.img"},
      {"https://w.example/news.v2/banner", "*.img"},
      {"https://w.example/news/BANNER.WebP", "*.WebP"},
      {"https://w.example/news/a.b", "*.b"},
      {"https://w.example/news/a.png#top", "*.png"},
      {"https://w.example/news/a.png?name=b.jpeg", "*.png"},
      {"https://w.example?x=a.png", "*.img"},
      {"https://w.example", "*.img"},
      {"https://w.example:8443/a.svg", "*.svg"},
      {"https://user@w.example/a.svg", "*.svg"},
      {"https://[::1]:8443/a.svg", "*.svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto name = FeedClient::ImageFileName(c.url);
    ASSERT_TRUE(name);
    const std::string expected = c.name;
    if (expected[0] == '*') {
      // For "*.img" this is 24 + 5 - 1 = 28: the star gives way to 24 hash characters.
      ASSERT_EQ(name->size(), 24 + expected.size() - 1);
      EXPECT_EQ(name->find_first_not_of("0123456789abcdef"), 24u);
      EXPECT_EQ(name->substr(24), expected.substr(1));
    } else {
      EXPECT_EQ(*name, expected);
    }
  }
}

TEST(FeedImageName, NoNameForAnythingButAnAbsoluteHttpsAddress) {
  // The near misses matter most: one slash or none after the scheme, a user or port without a
  // host, a leading space, a line break inside the path and a scheme that merely begins with
  // https.
  for (const char* url : {"", "http://w.example/a.png", "/news/a.png", "news/a.png", "//w.example/a.png",
                          "ftp://w.example/a.png", "https:/a.png", "https:w.example/a.png", "https:///a.png",
                          "https://user@/a.png", "https://:443/a.png", " https://w.example/a.png",
                          "https://w.example/a\nb.png", "file:///tmp/a.png", "httpsx://w.example/a.png"}) {
    EXPECT_FALSE(FeedClient::ImageFileName(url)) << url;
  }
}
