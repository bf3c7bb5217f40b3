// The feed client against the test mirror standing in for the website (real TLS on 127.0.0.1).
#include "core/feed/FeedClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Errors.h"
#include "core/feed/FeedJson.h"
#include "core/net/HttpClient.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PlantedLinks.h"
#include "tests/support/SafeFsSeam.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMirror.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::feed;
using orv::tests::Fault;
using orv::tests::ReadFile;
using orv::tests::SafeFsSeam;
using orv::tests::TempDir;
using orv::tests::TestMirror;
using orv::tests::WriteFile;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The client is configured with the site's root only and adds this path itself, so the mirror has
// to serve the feed at exactly this address.
constexpr const char* FeedPath = "/api/launcher/feed";

// Each test gets its own mirror, temporary folder and log, with a client that uses a real HTTP
// stack. Tests put pages and faults on the mirror, call Fetch or Image, then check the result, the
// files below the cache folder and the log text together.
class FeedClientTest : public ::testing::Test {
 protected:
  std::string LogText() const { return m_log.Text(); }
  void ClearLog() { m_log.Clear(); }

  LauncherConfig Site(const std::string& site) const {
    LauncherConfig config;
    config.Site = site;
    return config;
  }
  // Shares the mirror, HTTP client and cache folder with m_client, so FeedFile and ImageFile also
  // find what this client writes; only the limits differ.
  FeedClient Client(FeedClient::Limits limits) const {
    return FeedClient(m_http, Site(m_mirror.Url("")), m_dir / "cache", limits);
  }
  fs::path FeedFile() const { return m_dir / "cache/feed.json"; }
  // Dereferences the name without a check, so the url must be an absolute https address. Asking
  // the client for the name keeps the hash out of these tests; the FeedImageName tests pin it.
  fs::path ImageFile(const std::string& url) const { return m_dir / "cache/images" / *FeedClient::ImageFileName(url); }
  std::vector<std::string> ImageFolder() const {
    std::vector<std::string> names;
    if (fs::exists(m_dir / "cache/images"))
      for (const auto& e : fs::directory_iterator(m_dir / "cache/images")) names.push_back(e.path().filename());
    // Directory iteration has no defined order, so the names are sorted to allow comparison with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The order of these members matters: m_client's initialiser uses the mirror's address, the
  // folder and m_http. Destruction runs in reverse, so the mirror and the folder outlive the
  // clients that use them.
  TestMirror m_mirror;
  TempDir m_dir;
  orv::tests::LogCapture m_log{m_dir / "logs"};
  // The mirror's CA file lets real certificate checking accept the test server. The agent string
  // is compared with what the mirror receives in the fetch test.
  std::shared_ptr<net::HttpClient> m_http =
      std::make_shared<net::HttpClient>(net::HttpClientSettings{"OrvandelLauncher/1.0.7", TestMirror::CaFile()});
  FeedClient m_client{m_http, Site(m_mirror.Url("")), m_dir / "cache"};
};

// A repeatable pattern of n bytes: 7, 138, 18 and so on, since (2 * 131 + 7) % 251 = 18. It
// repeats every 251 bytes, which no power-of-two buffer size is a multiple of, so a lost or
// swapped block shows up in a comparison.
std::string Bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
  return s;
}

}  // namespace

// ---- the cached feed ------------------------------------------------------------------------------

TEST_F(FeedClientTest, CachedReadsWhatFeedJsonWrote) {
  LauncherFeed feed;
  feed.News->push_back(NewsItem{"T", "2026-11-16", "event", "S", "https://w.example/i.png", "https://w.example/n"});
  feed.Server = ServerStatus{true, 128};
  WriteFile(m_dir / "cache/feed.json", FeedJson::Write(feed));
  EXPECT_EQ(m_client.Cached(), feed);
  EXPECT_EQ(LogText(), "");
}

TEST_F(FeedClientTest, MissingOrNullCacheIsNoFeedWithoutALogLine) {
  EXPECT_FALSE(m_client.Cached());
  // A literal null is a valid document that says there is no feed, so it must not be reported as
  // damage.
  WriteFile(m_dir / "cache/feed.json", "null");
  EXPECT_FALSE(m_client.Cached());
  EXPECT_EQ(LogText(), "");
}

TEST_F(FeedClientTest, DamagedCacheIsNoFeedWithOneWarning) {
  // Covers broken syntax as well as valid syntax with wrong types; both must end in the same
  // single warning and not in an exception from Cached.
  for (const char* content : {"{\"news\":[", R"({"server":{"players":"1234"}})", "", "\xEF\xBB\xBF{\"news\":5}"}) {
    SCOPED_TRACE(content);
    ClearLog();
    WriteFile(m_dir / "cache/feed.json", content);
    EXPECT_FALSE(m_client.Cached());
    const std::string log = LogText();
    const auto at = log.find(" WARN  unreadable feed.json: ");
    EXPECT_NE(at, std::string::npos) << log;
    // Holds for an empty log as well, because npos equals size() - 1 when the size is 0; the check
    // for the warning text has to stay beside it.
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "exactly one line: " << log;
  }
}

// ---- the fresh feed -------------------------------------------------------------------------------

TEST_F(FeedClientTest, FetchGivesTheFeedAndCachesItAsReWrittenNotAsServed) {
  // "likes" and "poll" are unknown members and "links" is absent, so the cached text has to differ
  // from the served one: the unknown ones vanish and an empty links object appears.
  m_mirror.Put(FeedPath,
               R"({ "news": [ {"title": "A", "image": "https://w.example/a.png", "likes": 3} ],)"
               R"(  "server": {"online": true, "players": 1234}, "poll": {"open": [1, 2]} })",
               "application/json");
  const auto feed = m_client.Fetch();
  ASSERT_TRUE(feed);
  LauncherFeed expected;
  // Texts the server left out become empty strings, not none.
  expected.News->push_back(NewsItem{"A", "", "", "", "https://w.example/a.png", ""});
  expected.Server = ServerStatus{true, 1234};
  EXPECT_EQ(*feed, expected);
  EXPECT_EQ(ReadFile(FeedFile()),
            R"({"news":[{"title":"A","date":"","tag":"","summary":"","image":"https://w.example/a.png","url":""}],)"
            R"("links":{},"server":{"online":true,"players":1234}})");
  EXPECT_EQ(m_client.Cached(), feed);
  EXPECT_EQ(LogText(), "");
  const auto requests = m_mirror.RequestsFor(FeedPath);
  // Still one request after the call to Cached above, so that result came from the disk.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].UserAgent, "OrvandelLauncher/1.0.7");
}

TEST_F(FeedClientTest, NullDocumentIsNoFeedAndLeavesTheCache) {
  // "OLD" is not valid JSON. It only marks the file, so the tests compare its bytes and don't read
  // it through Cached.
  WriteFile(FeedFile(), "OLD");
  m_mirror.Put(FeedPath, "null", "application/json");
  EXPECT_FALSE(m_client.Fetch());
  EXPECT_EQ(ReadFile(FeedFile()), "OLD");
  EXPECT_EQ(LogText(), "");
}

TEST_F(FeedClientTest, EveryFailureIsOneWarningNoFeedAndAnUntouchedCache) {
  // The stalled cases wait for a short time-out; the others keep the product's, so that a slow
  // machine cannot turn their failure into a time-out.
  FeedClient::Limits shortBound;
  // Far below the 20 s the mirror stalls for, so the time-out is what ends these calls.
  shortBound.FeedTimeout = 300ms;
  const FeedClient bounded = Client(shortBound);
  struct Case {
    const char* name;
    const char* body;  // nullptr: nothing served
    Fault fault;
    const char* message;  // the start of the message after "feed: "
  };
  // A message given here must follow "feed: " directly; an empty one accepts whatever text comes
  // after that prefix. The stalled body shows that the time-out also covers reading the content,
  // not just waiting for the headers.
  const Case cases[] = {
      {"wrong type", R"({"server":{"online":true,"players":"1234"}})", {},
       "JSON value at $.server.players: expected an integer, got a string"},
      {"wrong shape", R"({"news":{"title":"A"}})", {}, "JSON value at $.news: expected an array, got an object"},
      {"cut short", R"({"news":[)", {}, "[json.exception.parse_error.101]"},
      {"comment", R"({"news":[]} // more)", {}, "[json.exception.parse_error.101]"},
      {"missing", nullptr, {}, "Response status code does not indicate success: 404"},
      {"failing", "{}", {.What = Fault::Kind::Status, .Status = 503}, "Response status code does not indicate success: 503"},
      {"silent server", "{}", {.What = Fault::Kind::StallHeaders, .Delay = 20s}, "The operation was canceled."},
      {"stalled body", R"({"news":[]})", {.What = Fault::Kind::Slow, .Bytes = 4, .Delay = 20s},
       "The operation was canceled."},
      {"dropped", R"({"news":[]})", {.What = Fault::Kind::DropAfter, .Bytes = 4}, ""},
      {"redirect to http", "{}", {.What = Fault::Kind::Redirect, .Location = "http://127.0.0.1:1/feed"}, ""},
  };
  WriteFile(FeedFile(), "OLD");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    // Pages and faults stay on the mirror between passes. Without this clean-up the "missing"
    // case, which puts nothing, would still be served the body of the case before it.
    m_mirror.ClearFaults();
    m_mirror.Remove(FeedPath);
    if (c.body) m_mirror.Put(FeedPath, c.body, "application/json");
    m_mirror.SetFault(FeedPath, c.fault);
    const bool stalls = c.fault.What == Fault::Kind::StallHeaders || c.fault.What == Fault::Kind::Slow;
    // The short time-out goes only to the cases meant to run into it.
    EXPECT_FALSE((stalls ? bounded : m_client).Fetch());
    const std::string log = LogText();
    EXPECT_NE(log.find(std::string(" WARN  feed: ") + c.message), std::string::npos) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "exactly one line: " << log;
    // A failed fetch must not cost the user the last good feed, so the marker has to survive every
    // case.
    EXPECT_EQ(ReadFile(FeedFile()), "OLD");
  }

  ClearLog();
  // A server that cannot be reached at all takes the same path as a bad answer: one warning
  // prefix, no feed, cache kept.
  const FeedClient unreachable(m_http, Site("https://127.0.0.1:1"), m_dir / "cache");
  EXPECT_FALSE(unreachable.Fetch());
  EXPECT_NE(LogText().find(" WARN  feed: "), std::string::npos) << LogText();
  EXPECT_EQ(ReadFile(FeedFile()), "OLD");
}

TEST_F(FeedClientTest, FeedOverTheSizeLimitIsOneWarningAndIsNeverReadWhole) {
  FeedClient::Limits limits;  // the product's limit of 4,194,304 bytes
  limits.FeedTimeout = 1h;    // a refusal must not wait for the time-out
  const FeedClient client = Client(limits);
  // The next line pins the default as a number, so changing the product's limit fails here and has
  // to be deliberate.
  const std::size_t cap = static_cast<std::size_t>(limits.MaxFeedBytes);
  ASSERT_EQ(cap, 4194304u);
  // The document is 11 bytes, so cap - 11 blanks bring it to exactly the limit. Blanks after a
  // JSON value are allowed, which keeps the text valid at full size.
  const std::string atLimit = R"({"news":[]})" + std::string(cap - 11, ' ');
  struct Case {
    const char* name;
    std::size_t size;
    Fault fault;
    bool read;
  };
  // The limit is tested with and without a declared length, because the client has to enforce it
  // in two ways: by the announced size, and by counting what arrives.
  const Case cases[] = {
      {"declared at the limit", cap, {}, true},
      {"chunked at the limit", cap, {.What = Fault::Kind::Chunked}, true},
      // The body never arrives: only a client that refuses the declared length gets an answer.
      {"declared over the limit", cap + 1, {.What = Fault::Kind::Slow, .Bytes = 65536, .Delay = 1h}, false},
      // The body never ends: only a client that stops reading at the limit gets an answer.
      {"chunked over the limit", cap + 1, {.What = Fault::Kind::Chunked, .Delay = 1h}, false},
  };
  WriteFile(FeedFile(), "OLD");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    // One more blank makes cap + 1 bytes of still valid JSON, so size is the only reason left to
    // refuse it.
    m_mirror.Put(FeedPath, c.size == cap ? atLimit : atLimit + " ", "application/json");
    m_mirror.SetFault(FeedPath, c.fault);
    CancellationSource watchdog;  // turns a client that waits for the body into a failure, not a hang
    watchdog.CancelAfter(60s);
    const auto feed = client.Fetch(watchdog.Token());
    EXPECT_EQ(feed.has_value(), c.read);
    if (c.read) {
      // The cache holds the rewritten feed, so the padding of about 4 MB is gone.
      EXPECT_EQ(ReadFile(FeedFile()), R"({"news":[],"links":{}})");
      EXPECT_EQ(LogText(), "");
      // Puts the marker back, since the successful fetch replaced it and the refused cases need it
      // to prove the file was left alone.
      WriteFile(FeedFile(), "OLD");
    } else {
      // Including the line end shows that the message stops after the byte count.
      EXPECT_NE(LogText().find(" WARN  feed: the feed is larger than 4194304 bytes\r\n"), std::string::npos) << LogText();
      EXPECT_EQ(LogText().find('\n'), LogText().size() - 1) << "exactly one line: " << LogText();
      EXPECT_EQ(ReadFile(FeedFile()), "OLD");
    }
  }
}

TEST_F(FeedClientTest, CacheWriteErrorIsAWarningButDeniedAccessPropagates) {
  m_mirror.Put(FeedPath, "{}", "application/json");
  SafeFsSeam seam;
  // The seam calls this with the name of each file step, and throwing from it makes that step
  // fail. Only "write" fails here, so the download itself has already succeeded.
  seam.Fail([](std::string_view step, const fs::path&) {
    if (step == "write") throw IoException(IoErrorKind::DiskFull, "no space left on the test disk");
  });
  // Storing the feed is part of a successful fetch: when the disk is full the caller gets none,
  // although the feed arrived intact.
  EXPECT_FALSE(m_client.Fetch());
  EXPECT_NE(LogText().find(" WARN  feed: no space left on the test disk"), std::string::npos) << LogText();
  EXPECT_FALSE(fs::exists(FeedFile()));

  ClearLog();
  // Takes the place of the disk-full handler; were both active, the first would still turn the
  // call into a warning.
  seam.Fail([](std::string_view step, const fs::path&) {
    if (step == "write") throw IoException(IoErrorKind::AccessDenied, "denied by the test");
  });
  // Denied access is the one write error here that reaches the caller, and it leaves no log line
  // because nothing handled it on the way.
  EXPECT_THROW(m_client.Fetch(), IoException);
  EXPECT_EQ(LogText(), "");
}

TEST_F(FeedClientTest, CallersCancellationPropagatesFromFetchAndImage) {
  WriteFile(FeedFile(), "OLD");
  m_mirror.Put(FeedPath, "{}");
  m_mirror.Put("/news/a.png", "png");
  // Both addresses stall for 20 s so that the caller's 200 ms cancellation comes first. The
  // client's own time-out, tested above, turns into a warning or none; the caller's cancellation
  // must instead come out as an exception.
  m_mirror.SetFault(FeedPath, {.What = Fault::Kind::StallHeaders, .Delay = 20s});
  m_mirror.SetFault("/news/a.png", {.What = Fault::Kind::StallHeaders, .Delay = 20s});
  const std::string image = m_mirror.Url("/news/a.png");
  {
    CancellationSource caller;
    caller.CancelAfter(200ms);
    EXPECT_THROW(m_client.Fetch(caller.Token()), OperationCanceledException);
  }
  {
    CancellationSource caller;
    caller.CancelAfter(200ms);
    EXPECT_THROW(m_client.Image(image, caller.Token()), OperationCanceledException);
  }
  CancellationSource cancelled;
  // A token cancelled before the call must throw too, and not be reported as a missing feed or
  // picture.
  cancelled.Cancel();
  EXPECT_THROW(m_client.Fetch(cancelled.Token()), OperationCanceledException);
  EXPECT_THROW(m_client.Image(image, cancelled.Token()), OperationCanceledException);

  // Cancelling is the caller's choice, not a failure, so there is no warning and neither cache
  // file is touched.
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(ReadFile(FeedFile()), "OLD");
  EXPECT_FALSE(fs::exists(ImageFile(image)));
}

// ---- the pictures ---------------------------------------------------------------------------------

TEST_F(FeedClientTest, PictureIsDownloadedOnceAndNeverCheckedAgain) {
  // The mirror serves both addresses from one path; only the cache tells them apart, by the query.
  const std::string v1 = m_mirror.Url("/news/banner.jpeg?v=1");
  const std::string v2 = m_mirror.Url("/news/banner.jpeg?v=2");
  m_mirror.Put("/news/banner.jpeg", "first picture");
  // Longer than the picture on purpose: writing over it without cutting it short would leave its
  // tail behind the 13 bytes of "first picture".
  WriteFile(ImageFile(v1).string() + ".tmp", "a longer leftover of an attempt that died half-way");

  const auto path = m_client.Image(v1);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, ImageFile(v1));
  EXPECT_EQ(path->extension(), ".jpeg");
  EXPECT_EQ(ReadFile(*path), "first picture");

  // The content behind the address changes, but a picture already in the cache is returned as it
  // is. The single request below proves the server was not even asked.
  m_mirror.Put("/news/banner.jpeg", "changed picture");
  EXPECT_EQ(m_client.Image(v1), path);
  EXPECT_EQ(ReadFile(*path), "first picture");
  EXPECT_EQ(m_mirror.RequestsFor("/news/banner.jpeg").size(), 1u);

  // Another query is another address, so another file.
  const auto other = m_client.Image(v2);
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *path);
  EXPECT_EQ(ReadFile(*other), "changed picture");
  std::vector<std::string> names{path->filename(), other->filename()};  // the leftover was used up
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ImageFolder(), names);
  EXPECT_EQ(LogText(), "");
}

// A link at the staging name could send the picture's bytes into a file elsewhere. Each kind of
// link from PlantedLinks is tried, and both the picture and the file outside are checked.
TEST_F(FeedClientTest, LinkAtThePicturesStagingNameIsReplacedNeverWrittenThrough) {
  const fs::path outside = m_dir / "outside";
  int n = 0;
  for (const auto& link : orv::tests::PlantedLinks()) {
    SCOPED_TRACE(link.Name);
    // Each pass needs a new address: a picture already in the cache would be returned without
    // using the staging name.
    const std::string picture = "/news/" + std::to_string(n++) + ".png";
    m_mirror.Put(picture, "picture", "image/png");
    const std::string url = m_mirror.Url(picture);
    // Written again in every pass, because planting a link may remove the target.
    WriteFile(outside, "not the launcher's");
    // No picture has been fetched yet for the first pass, so the folder for the link has to be
    // made by hand.
    fs::create_directories(ImageFile(url).parent_path());
    const fs::path staging = ImageFile(url).string() + ".tmp";
    link.Plant(staging, outside);
    // Must be read after Plant, which decides whether the link has a target, and before Image,
    // which must not create one.
    const bool dangling = !fs::exists(outside);
    const auto path = m_client.Image(url);
    ASSERT_TRUE(path);
    EXPECT_EQ(ReadFile(*path), "picture");
    EXPECT_FALSE(fs::is_symlink(*path));
    // symlink_status looks at the link itself. A plain exists would follow a dangling link and
    // report nothing there even if the link were left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(staging)));
    // Writing through a dangling link would create its target, so for that kind the file must
    // still be absent.
    if (dangling) EXPECT_FALSE(fs::exists(outside));
    else EXPECT_EQ(ReadFile(outside), "not the launcher's");
  }
}

TEST_F(FeedClientTest, PictureOfExactlyTheLimitIsKeptAndOneByteMoreIsRefused) {
  FeedClient::Limits limits;  // the product's limit of 8,388,608 bytes
  limits.ImageTimeout = 1h;   // a refusal must not wait for a time-out
  const FeedClient client = Client(limits);
  const std::size_t cap = static_cast<std::size_t>(limits.MaxImageBytes);
  ASSERT_EQ(cap, 8388608u);
  struct Case {
    const char* path;
    std::size_t size;
    Fault fault;
    bool kept;
  };
  // The case declared over the limit has no fault: its whole body could be read, and it must be
  // refused all the same.
  const Case cases[] = {
      {"/declared-at-limit.png", cap, {}, true},
      {"/declared-over-limit.png", cap + 1, {}, false},
      {"/chunked-at-limit.png", cap, {.What = Fault::Kind::Chunked}, true},
      // The body never ends: only a client that stops reading at the limit gets an answer.
      {"/chunked-over-limit.png", cap + 1, {.What = Fault::Kind::Chunked, .Delay = 1h}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string body = Bytes(c.size);
    m_mirror.Put(c.path, body, "image/png");
    m_mirror.SetFault(c.path, c.fault);
    const std::string url = m_mirror.Url(c.path);
    CancellationSource watchdog;  // turns a client that waits for the end into a failure, not a hang
    watchdog.CancelAfter(60s);
    const auto path = client.Image(url, watchdog.Token());
    if (c.kept) {
      ASSERT_TRUE(path);
      // Compared with EXPECT_TRUE so that a mismatch does not print two bodies of 8 MB each.
      EXPECT_TRUE(ReadFile(*path) == body);
    } else {
      EXPECT_FALSE(path);
      EXPECT_FALSE(fs::exists(ImageFile(url)));
      // A refused download must also clear its staging file, not just avoid the final name.
      EXPECT_FALSE(fs::exists(ImageFile(url).string() + ".tmp"));
    }
  }
  // Unlike the feed, a picture that is too large is refused without a warning.
  EXPECT_EQ(LogText(), "");
}

TEST_F(FeedClientTest, FailedPictureIsNoneWithoutALogLine) {
  FeedClient::Limits shortBound;  // for the stalled cases only, as above
  shortBound.ImageTimeout = 300ms;
  const FeedClient bounded = Client(shortBound);
  struct Case {
    const char* path;
    // False leaves the address without content, so the mirror answers as for an unknown page.
    bool served;
    Fault fault;
  };
  const Case cases[] = {
      {"/missing.png", false, {}},
      {"/failing.png", true, {.What = Fault::Kind::Status, .Status = 500}},
      {"/silent.png", true, {.What = Fault::Kind::StallHeaders, .Delay = 20s}},
      {"/stalled.png", true, {.What = Fault::Kind::Slow, .Bytes = 4, .Delay = 20s}},
      {"/dropped.png", true, {.What = Fault::Kind::DropAfter, .Bytes = 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // 1000 bytes, so a transfer cut after 4 is clearly incomplete.
    if (c.served) m_mirror.Put(c.path, Bytes(1000), "image/png");
    m_mirror.SetFault(c.path, c.fault);
    const bool stalls = c.fault.What == Fault::Kind::StallHeaders || c.fault.What == Fault::Kind::Slow;
    EXPECT_FALSE((stalls ? bounded : m_client).Image(m_mirror.Url(c.path)));
    // Nothing partial may stay under the final name, since a file found there is returned from
    // then on without being checked.
    EXPECT_FALSE(fs::exists(ImageFile(m_mirror.Url(c.path))));
  }
  const FeedClient unreachable(m_http, Site("https://127.0.0.1:1"), m_dir / "cache");
  EXPECT_FALSE(unreachable.Image(std::string("https://127.0.0.1:1/a.png")));
  EXPECT_EQ(LogText(), "");
}

TEST_F(FeedClientTest, NoRequestForAPictureWithoutAnAbsoluteHttpsAddress) {
  m_mirror.Put("/news/a.png", "png");
  // The picture exists on the mirror under this path, and the address is absolute; only the scheme
  // is wrong.
  const std::string http = "http://127.0.0.1:" + std::to_string(m_mirror.Port()) + "/news/a.png";
  for (const std::optional<std::string>& url :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional(http),
        std::optional<std::string>("/news/a.png"), std::optional<std::string>("news/a.png")}) {
    EXPECT_FALSE(m_client.Image(url)) << url.value_or("(none)");
  }
  EXPECT_TRUE(m_mirror.Requests().empty());
  // The address is judged before any file work: not even the cache folder is created.
  EXPECT_FALSE(fs::exists(m_dir / "cache"));
  EXPECT_EQ(LogText(), "");
}

TEST_F(FeedClientTest, TwoDownloadsOfOnePictureAtOnceNeverMixTheirWrites) {
  const std::string url = m_mirror.Url("/news/a.png");
  const std::string body = Bytes(100000);
  m_mirror.Put("/news/a.png", body, "image/png");
  // Hold the first download between writing its staging file and moving it into place.
  std::promise<void> firstWritten, secondDone;
  std::atomic<bool> held{false};
  SafeFsSeam seam;
  seam.Fail([&](std::string_view step, const fs::path&) {
    // exchange gives false only to the first caller, so only the first download is held. Any later
    // rename passes straight through and cannot block on the same promise.
    if (step == "rename" && !held.exchange(true)) {
      // Signals before waiting: the test thread starts the second download only after this, and
      // that download's end is what releases the wait below.
      firstWritten.set_value();
      secondDone.get_future().wait();
    }
  });
  std::optional<fs::path> first;
  std::thread download([&] { first = m_client.Image(url); });
  // From here the first download has written its staging file but not moved it, so the overlap
  // does not depend on timing.
  firstWritten.get_future().wait();
  const auto second = m_client.Image(url);
  // Has to come before join, because the download thread is waiting for it and would otherwise
  // never finish.
  secondDone.set_value();
  download.join();

  EXPECT_FALSE(second);  // the staging file was in use
  ASSERT_TRUE(first);
  EXPECT_TRUE(ReadFile(*first) == body);
  // One file in the folder: no staging file is left by either download.
  EXPECT_EQ(ImageFolder(), std::vector<std::string>{first->filename()});
  // The second call did go to the server; it failed on the staging file and not because it skipped
  // the download.
  EXPECT_EQ(m_mirror.RequestsFor("/news/a.png").size(), 2u);
  EXPECT_EQ(LogText(), "");
}

// ---- the picture names ----------------------------------------------------------------------------

TEST(FeedImageName, FirstTwentyFourHexOfTheUrlsHashAndTheExtensionRule) {
  struct Case {
    const char* url;
    const char* name;  // a hash of "*" stands for any 24 lower-case hex characters
  };
  // Rows with a full name pin the hash itself, the others just the shape of the name and its
  // extension. Port, user and IPv6 host are all accepted, and neither a fragment nor a query
  // changes the extension.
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
    // Stops the test here, because the checks below dereference the name.
    ASSERT_TRUE(name);
    const std::string expected = c.name;
    if (expected[0] == '*') {
      ASSERT_EQ(name->size(), 24 + expected.size() - 1);
      // Index 24 is the dot, so everything before it is lower-case hex and the hash is neither
      // shorter nor longer.
      EXPECT_EQ(name->find_first_not_of("0123456789abcdef"), 24u);
      EXPECT_EQ(name->substr(24), expected.substr(1));
    } else {
      EXPECT_EQ(*name, expected);
    }
  }
}

TEST(FeedImageName, NoNameForAnythingButAnAbsoluteHttpsAddress) {
  for (const char* url : {"", "http://w.example/a.png", "/news/a.png", "news/a.png", "//w.example/a.png",
                          "ftp://w.example/a.png", "https:/a.png", "https:w.example/a.png", "https:///a.png",
                          "https://user@/a.png", "https://:443/a.png", " https://w.example/a.png",
                          "https://w.example/a\nb.png", "file:///tmp/a.png", "httpsx://w.example/a.png"}) {
    // The result must be none, not an exception, even for empty or malformed text.
    EXPECT_FALSE(FeedClient::ImageFileName(url)) << url;
  }
}
