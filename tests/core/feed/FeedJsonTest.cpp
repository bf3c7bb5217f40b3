/*
 * Pins how the feed's JSON is read and written, mostly by comparing exact texts. Read has three
 * outcomes: a feed, none for a literal null, and a JsonException for malformed text or a wrong
 * type anywhere in a known member. Write puts members in a fixed order, leaves out those that are
 * none and throws on text that is not valid UTF-8. Several tests chain the two through ReadOk, so
 * a change in either direction shows up as a changed text or an unequal feed.
 */
#include "core/feed/FeedJson.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Errors.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::feed;

namespace {

// Reports a none result as a failure but still returns a default feed, so the caller's checks can
// go on without dereferencing an empty optional. A JsonException passes through and fails the
// test.
LauncherFeed ReadOk(const std::string& json) {
  auto r = FeedJson::Read(json);
  EXPECT_TRUE(r.has_value()) << json;
  return r ? *r : LauncherFeed{};
}

}  // namespace

// News and Links start out present but empty, while Server starts as none; that is why the written
// text has the first two and no server.
TEST(FeedJson, EmptyObjectGivesTheDefaultsAndWritesBackNewsAndLinksOnly) {
  const LauncherFeed feed = ReadOk("{}");
  ASSERT_TRUE(feed.News.has_value());
  EXPECT_TRUE(feed.News->empty());
  EXPECT_EQ(feed.Links, FeedLinks{});
  EXPECT_FALSE(feed.Server.has_value());
  EXPECT_EQ(FeedJson::Write(feed), R"({"news":[],"links":{}})");
}

TEST(FeedJson, FullDocumentReadsAndWritesBackInDeclaredOrderWithoutUnknownMembers) {
  // Members are out of order and mixed with unknown ones. "Website" and "Title" differ from known
  // names only in case and must not overwrite the real values.
  const std::string server =
      R"({ "server": {"players": 1234, "online": true, "region": "eu"},)"
      R"( "extra": {"deep": [1, {"x": null}]},)"
      R"( "links": {"discord": "https://d.example/x", "Website": "ignored", "website": "https://w.example",)"
      R"(   "rankings": "https://w.example/r", "register": "https://w.example/reg"},)"
      R"( "news": [)"
      R"(   {"url": "https://w.example/n/1", "image": "https://w.example/i/1.png", "summary": "S",)"
      R"(    "tag": "event", "date": "2026-11-16", "title": "T", "Title": "other case is unknown"},)"
      R"(   null,)"
      R"(   {"title": null, "pinned": true})"
      R"( ]})";
  const LauncherFeed feed = ReadOk(server);

  ASSERT_TRUE(feed.News.has_value());
  ASSERT_EQ(feed.News->size(), 3u);
  EXPECT_EQ((*feed.News)[0], (NewsItem{"T", "2026-11-16", "event", "S", "https://w.example/i/1.png", "https://w.example/n/1"}));
  // A null entry is kept as none in its place, so the list still has three items.
  EXPECT_FALSE((*feed.News)[1].has_value());
  // Null and absent differ: the null title becomes none, the absent date, tag, summary and url
  // become "". An absent image is none, because that is its default.
  EXPECT_EQ((*feed.News)[2], (NewsItem{std::nullopt, "", "", "", std::nullopt, ""}));
  EXPECT_EQ(feed.Links, (FeedLinks{"https://w.example", "https://w.example/r", "https://w.example/reg", "https://d.example/x"}));
  EXPECT_EQ(feed.Server, (ServerStatus{true, 1234}));

  const std::string written = FeedJson::Write(feed);
  EXPECT_EQ(written,
            R"({"news":[{"title":"T","date":"2026-11-16","tag":"event","summary":"S",)"
            R"("image":"https://w.example/i/1.png","url":"https://w.example/n/1"},)"
            R"(null,{"date":"","tag":"","summary":"","url":""}],)"
            R"("links":{"website":"https://w.example","rankings":"https://w.example/r",)"
            R"("register":"https://w.example/reg","discord":"https://d.example/x"},)"
            R"("server":{"online":true,"players":1234}})");
  // A text left out reads back as its default, so only the null title does not survive the trip.
  LauncherFeed expected = feed;
  (*expected.News)[2]->Title = "";
  EXPECT_EQ(ReadOk(written), expected);
}

TEST(FeedJson, NullsMakeMembersNoneAndNoneMembersAreLeftOut) {
  struct Case {
    const char* json;
    const char* written;
  };
  // The player counts include the lowest 32-bit value, -2147483648. In the last case the member
  // appears twice and the later value, 0, wins over 2147483647.
  const Case cases[] = {
      {R"({"news":null,"links":null,"server":null})", "{}"},
      {R"({"news":[{"image":null,"tag":null}]})", R"({"news":[{"title":"","date":"","summary":"","url":""}],"links":{}})"},
      {R"({"links":{"website":null,"discord":"d"}})", R"({"news":[],"links":{"discord":"d"}})"},
      {R"({"server":{}})", R"({"news":[],"links":{},"server":{"online":false}})"},
      {R"({"server":{"online":true,"players":null}})", R"({"news":[],"links":{},"server":{"online":true}})"},
      {R"({"server":{"online":false,"players":-2147483648}})",
       R"({"news":[],"links":{},"server":{"online":false,"players":-2147483648}})"},
      {R"({"server":{"players":2147483647,"players":0}})",
       R"({"news":[],"links":{},"server":{"online":false,"players":0}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(FeedJson::Write(ReadOk(c.json)), c.written) << c.json;
}

TEST(FeedJson, LiteralNullIsNoFeed) {
  EXPECT_FALSE(FeedJson::Read("null").has_value());
  // Blanks and line breaks around the null make no difference.
  EXPECT_FALSE(FeedJson::Read(" \r\n null \n").has_value());
}

TEST(FeedJson, WrongTypesAndMalformedTextMakeTheWholeDocumentUnreadable) {
  struct Case {
    const char* json;
    const char* where;  // part of the message, "" when only the parser's own message applies
  };
  // Player counts must be written as integers that fit 32 bits: 1e3 is refused although it is a
  // whole number, and 2147483648 is one too many. Null is refused for "online" but allowed for
  // "players". The last row ends in half of a two-byte UTF-8 character.
  const Case cases[] = {
      {R"({"server":{"online":true,"players":"1234"}})", "$.server.players"},
      {R"({"server":{"players":12.5}})", "$.server.players"},
      {R"({"server":{"players":1e3}})", "$.server.players"},
      {R"({"server":{"players":2147483648}})", "$.server.players"},
      {R"({"server":{"players":-2147483649}})", "$.server.players"},
      {R"({"server":{"players":18446744073709551616}})", "$.server.players"},
      {R"({"server":{"online":"true"}})", "$.server.online"},
      {R"({"server":{"online":null}})", "$.server.online"},
      {R"({"server":{"online":1}})", "$.server.online"},
      {R"({"server":"up"})", "$.server"},
      {R"({"news":[{"title":5}]})", "$.news[0].title"},
      {R"({"news":[{}, {"image":{"src":"x"}}]})", "$.news[1].image"},
      {R"({"news":[7]})", "$.news[0]"},
      {R"({"news":{}})", "$.news"},
      {R"({"links":[]})", "$.links"},
      {R"({"links":{"discord":false}})", "$.links.discord"},
      {R"([])", "$"},
      {R"("feed")", "$"},
      {R"({"news":[]} // comment)", ""},
      {R"({"news":[],})", ""},
      {R"({"news":[{},]})", ""},
      {R"({"news":[]}{})", ""},
      {"", ""},
      {"{\"news\":[{\"title\":\"\xC3\"}]}", ""},
  };
  for (const auto& c : cases) {
    try {
      FeedJson::Read(c.json);
      // Reached only when Read returns, which would mean that bad text was accepted.
      ADD_FAILURE() << "read: " << c.json;
    } catch (const JsonException& e) {
      // The path has to name the exact member, such as $.news[1].image for the second item. An
      // empty where is found in every message, so those rows only require the exception type.
      EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << c.json << " -> " << e.what();
    }
  }
}

TEST(FeedJson, TextsGoOutAsAsciiEscapesAndReadBackUnchanged) {
  LauncherFeed feed;
  feed.News->push_back(NewsItem{"Été <b> & \"it's\"", "", "", "line\nbreak \xF0\x9F\x94\xA5", std::nullopt, ""});
  const std::string written = FeedJson::Write(feed);
  // Angle brackets, ampersand and apostrophe are escaped by number, while the quote and the line
  // break keep their short forms.
  EXPECT_EQ(written,
            R"({"news":[{"title":"\u00C9t\u00E9 \u003Cb\u003E \u0026 \"it\u0027s\"","date":"","tag":"",)"
            R"("summary":"line\nbreak \uD83D\uDD25","url":""}],"links":{}})");
  EXPECT_EQ(ReadOk(written), feed);

  // The byte FF never occurs in UTF-8, so Write has to throw and not put out damaged or replaced
  // text.
  feed.News->front()->Title = std::string("\xFF");
  EXPECT_THROW(FeedJson::Write(feed), JsonException);
}
