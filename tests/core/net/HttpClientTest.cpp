/*
 * Runs the HTTP client against a local HTTPS mirror whose answers are scripted per path. A test
 * puts objects on the mirror and sets faults first, then sends through the fixture's Get or
 * straight through Send, and finally compares what the head and body handlers received with what
 * the mirror recorded. Tests that need the bytes delivered before an exception call Send
 * themselves, since Get returns nothing when Send throws. The fixture is built anew for each test,
 * so request records and connection counts start from nothing. The last test needs no server and
 * checks only which user agent texts are accepted.
 */
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "core/Errors.h"
#include "core/net/Http.h"
#include "core/net/HttpClient.h"
#include "tests/support/ChannelBuilder.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestData.h"
#include "tests/support/TestMirror.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::net;
using orv::tests::Eventually;
using orv::tests::Fault;
using orv::tests::TestMirror;
using namespace std::chrono_literals;

namespace {

// What one exchange showed its handlers, in order.
struct Got {
  // A list rather than one status, so that a test can tell a single final head from one head per
  // hop; the redirect test expects exactly {200}.
  std::vector<int> Heads;  // the status of every head the client handed over
  HttpResponseHead Head;
  std::string Body;
  // Set when a body chunk arrives while Heads is still empty, and not cleared again by later
  // chunks.
  bool BodyBeforeHead = false;
};

std::string Bytes(size_t n) { return orv::tests::RandomBytes(n, 7); }

// Compresses the whole text with one deflate call. The output buffer is sized up front, so
// Z_FINISH has to reach Z_STREAM_END in that call; any other result throws instead of returning a
// truncated stream.
std::string Gzip(const std::string& text) {
  z_stream z{};
  // A window of 15 bits is zlib's largest, and the added 16 selects a gzip header and trailer in
  // place of the zlib wrapper, which is what the gzip content encoding calls for.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
  // zlib declares its input pointer without const, but deflate only reads through it, so the
  // caller's text stays unchanged.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  // The size is taken from the stream before deflateEnd, and the result is checked only after it,
  // so the stream's memory is released on the failing path too.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

class HttpClientTest : public ::testing::Test {
 protected:
  // GETs `path` of the mirror; `read` decides on the head like a caller would.
  Got Get(const std::string& path, HttpRequest request = {}, const CancellationToken& cancel = {},
          std::function<bool(const HttpResponseHead&)> read = nullptr, HttpClient* client = nullptr) {
    // Declared outside the handlers because both fill it by reference while Send runs. An
    // exception from Send passes through, and the partly filled result is lost with it.
    Got got;
    // A request that already carries a URL keeps it and `path` is ignored; the tests for plain
    // http and for a second URL rely on this.
    if (request.Url.empty()) request.Url = m_mirror.Url(path);
    (client ? *client : m_client)
        .Send(
            request,
            [&](const HttpResponseHead& head) {
              // Recorded before `read` decides, so a head whose body is declined still shows up in
              // the result.
              got.Heads.push_back(head.Status);
              got.Head = head;
              return read ? read(head) : true;
            },
            [&](const char* data, size_t size) {
              if (got.Heads.empty()) got.BodyBeforeHead = true;
              got.Body.append(data, size);
            },
            cancel);
    return got;
  }

  // Declared before the client, so the client is destroyed first, while the mirror it talked to
  // still exists.
  TestMirror m_mirror;
  HttpClient m_client{HttpClientSettings{"OrvandelLauncher/1.0.7", TestMirror::CaFile()}};
};

}  // namespace

// Sends three requests in a row: one without headers and two with the caller's own Cache-Control
// in different letter case. The client's default must give way to the caller's value rather than
// be sent beside it, which is why each request has to show exactly one such header.
TEST_F(HttpClientTest, FixedHeadersAndTheCallersOwnCacheControl) {
  m_mirror.Put("/a", "x");
  Get("/a");
  HttpRequest own;
  own.Headers = {{"Cache-Control", "no-cache"}};
  Get("/a", own);
  own.Headers = {{"cache-control", "max-age=0"}};  // header names ignore case
  Get("/a", own);
  auto requests = m_mirror.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.UserAgent, "OrvandelLauncher/1.0.7");
    EXPECT_EQ(r.Count("User-Agent"), 1u);
    // Without this header the client asks for no particular encoding, and without a Range it asks
    // for the whole object; both would be visible here if they were added by default.
    EXPECT_EQ(r.Count("Accept-Encoding"), 0u);
    EXPECT_EQ(r.Count("Cache-Control"), 1u) << r.CacheControl;
    EXPECT_EQ(r.Count("Range"), 0u);
  }
  // The requests were sent one after another from this thread, so the record's order is the order
  // of the calls.
  EXPECT_EQ(requests[0].CacheControl, "no-transform");
  EXPECT_EQ(requests[1].CacheControl, "no-cache");
  EXPECT_EQ(requests[2].CacheControl, "max-age=0");
}

// The client passes content encodings through untouched. A client that decoded them would deliver
// 200,000 bytes for the two feeds instead of the compressed size, and would stumble over the third
// body, which carries the label br but is random data.
TEST_F(HttpClientTest, EncodedBodiesArriveExactlyAsSent) {
  const std::string text = orv::tests::CompressibleText(200'000, 3);
  const std::string gzip = Gzip(text), br = orv::tests::BrotliCompress(text), plain = Bytes(100'000);
  m_mirror.Put("/feed.gz", gzip, "application/json", "gzip");
  m_mirror.Put("/feed.br", br, "application/json", "br");
  m_mirror.Put("/plain", plain);
  m_mirror.SetFault("/plain", {.What = Fault::Kind::ContentEncodingBr});  // labelled br, but is not
  struct Case {
    const char* path;
    // Refers to the strings above instead of copying them; they outlive the table.
    const std::string& served;
    const char* encoding;
  } cases[] = {{"/feed.gz", gzip, "gzip"}, {"/feed.br", br, "br"}, {"/plain", plain, "br"}};
  for (const auto& c : cases) {
    const Got got = Get(c.path);
    EXPECT_EQ(got.Head.Header("Content-Encoding").value_or(""), c.encoding) << c.path;
    EXPECT_EQ(got.Body.size(), c.served.size()) << c.path;
    // Compared inside EXPECT_TRUE, so a mismatch does not print the bodies themselves.
    EXPECT_TRUE(got.Body == c.served) << c.path;
  }
  for (const auto& r : m_mirror.Requests()) EXPECT_EQ(r.Count("Accept-Encoding"), 0u);
}

// Covers a good answer, a failed status whose body is declined, and the separate EnsureSuccess
// check that turns a status into an exception.
TEST_F(HttpClientTest, StatusIsKnownBeforeAnyBodyByte) {
  m_mirror.Put("/obj", Bytes(300'000));
  const Got ok = Get("/obj");
  EXPECT_EQ(ok.Heads, std::vector<int>{200});
  EXPECT_FALSE(ok.BodyBeforeHead);
  EXPECT_EQ(ok.Head.ContentLength, 300'000);
  EXPECT_EQ(ok.Body.size(), 300'000u);

  // A caller that declines the body of a failed status gets none of it, and the client goes on.
  m_mirror.SetFault("/obj", {.What = Fault::Kind::Status, .Status = 503, .Times = 1});
  // Send returns normally for the 503: a failed status is left to the caller, who sees it in the
  // head handler. The fault applies once and is used up here, so the next GET gets the full object
  // again.
  const Got failed = Get("/obj", {}, {}, [](const HttpResponseHead& head) { return head.Status == 200; });
  EXPECT_EQ(failed.Heads, std::vector<int>{503});
  EXPECT_TRUE(failed.Body.empty());
  EXPECT_EQ(Get("/obj").Body.size(), 300'000u);

  // EnsureSuccess needs nothing but a head, so it is checked on a hand-made one without a request.
  HttpResponseHead head;
  head.Status = 404;
  try {
    HttpClient::EnsureSuccess(head);
    // FAIL returns from the test, so it is reached only when no exception was thrown.
    FAIL();
  } catch (const HttpException& e) {
    EXPECT_EQ(e.Status(), 404);
    EXPECT_STREQ(e.what(), "Response status code does not indicate success: 404");
  }
  // 206 has to count as success like 200, because it is the normal answer to a range request.
  head.Status = 206;
  EXPECT_NO_THROW(HttpClient::EnsureSuccess(head));
}

// Positions count from zero, so 300,000 bytes end at 299,999. Starting at 120,000 gives 180,000
// bytes, starting at 299,999 gives one, and starting at 300,000 is already past the end and gives
// 416. A server that ignores the range answers 200 with the body from byte 0, so a caller must
// look at the status before appending.
TEST_F(HttpClientTest, RangeRequestsAndTheAnswersToThem) {
  const std::string body = Bytes(300'000);
  m_mirror.Put("/obj", body);
  m_mirror.Put("/whole", body);
  m_mirror.SetFault("/whole", {.What = Fault::Kind::IgnoreRange});
  struct Case {
    const char* path;
    std::int64_t from;
    int status;
    std::string contentRange, body;
  } cases[] = {
      {"/obj", 120'000, 206, "bytes 120000-299999/300000", body.substr(120'000)},
      {"/obj", 299'999, 206, "bytes 299999-299999/300000", body.substr(299'999)},
      {"/obj", 300'000, 416, "bytes */300000", ""},
      {"/whole", 120'000, 200, "", body},
  };
  for (const auto& c : cases) {
    HttpRequest r;
    r.RangeFrom = c.from;
    // The body of a 416 would be an error text and not part of the object, so it is declined and
    // the expected body for that row is empty.
    const Got got = Get(c.path, r, {}, [](const HttpResponseHead& head) { return head.Status != 416; });
    EXPECT_EQ(got.Head.Status, c.status) << c.from;
    EXPECT_EQ(got.Head.Header("Content-Range").value_or(""), c.contentRange) << c.from;
    EXPECT_TRUE(got.Body == c.body) << c.from;
    // The range is left open at the end: the client names only the first byte it wants.
    EXPECT_EQ(m_mirror.Requests().back().Range, "bytes=" + std::to_string(c.from) + "-");
  }
}

// A connection that closes early must not pass for the end of the body. Of 300,000 bytes only
// 100,000 arrive, and the caller gets those first and the exception afterwards.
TEST_F(HttpClientTest, ConnectionDroppedMidBodyIsAnErrorAfterTheBytesThatArrived) {
  const std::string body = Bytes(300'000);
  m_mirror.Put("/obj", body);
  m_mirror.SetFault("/obj", {.What = Fault::Kind::DropAfter, .Bytes = 100'000});
  Got got;
  HttpRequest r;
  r.Url = m_mirror.Url("/obj");
  try {
    m_client.Send(r, [](const HttpResponseHead&) { return true; }, [&](const char* d, size_t n) { got.Body.append(d, n); },
                  {});
    FAIL();
  } catch (const HttpException& e) {
    // Status 0 marks a failure of the transfer itself, in contrast to the real status that
    // EnsureSuccess puts into the same exception type.
    EXPECT_EQ(e.Status(), 0);
  }
  // The delivered bytes are an exact prefix of the object, which is what allows a later request to
  // resume after them.
  EXPECT_TRUE(got.Body == body.substr(0, 100'000));
}

// Cancels one exchange that waits for its head and another that waits in the middle of its body.
// Both stalls last 60 s, so returning within 2 s can only come from the cancellation.
TEST_F(HttpClientTest, CancellationEndsAStalledExchangePromptly) {
  m_mirror.Put("/late", "x");
  m_mirror.SetFault("/late", {.What = Fault::Kind::StallHeaders, .Delay = 60s});
  m_mirror.Put("/stalls", Bytes(100'000));
  m_mirror.SetFault("/stalls", {.What = Fault::Kind::StallAfter, .Bytes = 50'000, .Delay = 60s});
  m_mirror.Put("/after", "fine");
  for (const char* path : {"/late", "/stalls"}) {
    CancellationSource cancel;
    // Raised by the body handler and polled by the cancelling thread, hence atomic.
    std::atomic<size_t> received{0};
    // Holds the clock's tick count, which the main thread turns back into a time point once the
    // canceller is done.
    std::atomic<std::chrono::steady_clock::time_point::rep> cancelledAt{0};
    std::thread canceller([&] {
      // Cancel once the exchange is stuck where the fault holds it.
      const size_t stallsAt = std::string(path) == "/stalls" ? 50'000 : 0;
      // For "/late" the threshold is 0, so this holds at once and only the sleep below gives the
      // request time to reach the stall.
      Eventually([&] { return received.load() >= stallsAt; });
      std::this_thread::sleep_for(100ms);
      // Taken before Cancel, so the measured latency includes the time the call itself needs.
      cancelledAt = std::chrono::steady_clock::now().time_since_epoch().count();
      cancel.Cancel();
    });
    HttpRequest r;
    r.Url = m_mirror.Url(path);
    EXPECT_THROW(m_client.Send(r, [](const HttpResponseHead&) { return true; },
                               [&](const char*, size_t n) { received += n; }, cancel.Token()),
                 OperationCanceledException)
        << path;
    // Taken before the join, so waiting for the canceller to finish does not count as latency.
    const auto returned = std::chrono::steady_clock::now();
    // The thread uses this iteration's locals by reference, so it has to end before they go out of
    // scope; after the join cancelledAt is certainly set.
    canceller.join();
    const auto latency = returned - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(cancelledAt));
    EXPECT_LT(latency, 2s) << path;
  }
  EXPECT_EQ(Get("/after").Body, "fine");  // the client is fine after abandoned exchanges
}

// The token is looked at before anything is sent: the call throws and the mirror has no request on
// record.
TEST_F(HttpClientTest, AnAlreadyCancelledTokenSendsNothing) {
  m_mirror.Put("/a", "x");
  CancellationSource cancel;
  cancel.Cancel();
  EXPECT_THROW(Get("/a", {}, cancel.Token()), OperationCanceledException);
  EXPECT_TRUE(m_mirror.Requests().empty());
}

// Two separate limits are checked in turn: one for the wait until the head arrives, one for
// silence after it. HeadersSeen tells the caller which of them ran out.
TEST_F(HttpClientTest, InactivityLimitsTellNoAnswerFromNoData) {
  m_mirror.Put("/late", "x");
  m_mirror.SetFault("/late", {.What = Fault::Kind::StallHeaders, .Delay = 60s});
  HttpRequest r;
  r.NoAnswerLimit = 200ms;
  try {
    Get("/late", r);
    FAIL();
  } catch (const HttpClient::StallException& e) {
    EXPECT_FALSE(e.HeadersSeen());
    // A search that may match only at position 0, so it tests for the prefix and leaves the
    // printed duration open.
    EXPECT_EQ(std::string(e.what()).rfind("no answer for ", 0), 0u) << e.what();
  }
  m_mirror.Put("/silent", Bytes(100'000));
  m_mirror.SetFault("/silent", {.What = Fault::Kind::StallAfter, .Bytes = 30'000, .Delay = 60s});
  // Cleared so that only the no-data limit can end the second exchange.
  r.NoAnswerLimit.reset();
  r.NoDataLimit = 1000ms;
  r.Url = m_mirror.Url("/silent");
  std::string body;
  try {
    m_client.Send(r, [](const HttpResponseHead&) { return true; },
                  [&](const char* d, size_t n) { body.append(d, n); }, {});
    FAIL();
  } catch (const HttpClient::StallException& e) {
    EXPECT_TRUE(e.HeadersSeen());
    EXPECT_STREQ(e.what(), "no data for 1s");
  }
  // The 30,000 bytes sent before the silence have already reached the handler when the exception
  // comes.
  EXPECT_EQ(body.size(), 30'000u);
}

TEST_F(HttpClientTest, ASlowConsumerIsNotASilentServer) {
  // The no-data limit counts only time spent waiting for the server: a handler that takes longer than
  // the limit (a slow disk) does not trip it, and the transfer it holds back loses no byte.
  const std::string body = Bytes(4 * 1024 * 1024);
  m_mirror.Put("/big", body);
  HttpRequest r;
  r.Url = m_mirror.Url("/big");
  r.NoDataLimit = 200ms;
  std::string got;
  int calls = 0;
  m_client.Send(
      r, [](const HttpResponseHead&) { return true; },
      [&](const char* d, size_t n) {
        // Only the first two calls sleep, each for twice the 200 ms limit; the rest run at full
        // speed and keep the test short.
        if (calls++ < 2) std::this_thread::sleep_for(400ms);
        got.append(d, n);
      },
      {});
  EXPECT_TRUE(got == body);
}

// An exception from either handler has to stop the transfer and come out of Send with its own
// type, not wrapped in an HttpException.
TEST_F(HttpClientTest, AHandlersExceptionEndsTheExchangeAndReachesTheCaller) {
  m_mirror.Put("/big", Bytes(3'000'000));
  HttpRequest r;
  r.Url = m_mirror.Url("/big");
  EXPECT_THROW(m_client.Send(
                   r, [](const HttpResponseHead& head) -> bool { throw std::length_error(std::to_string(*head.ContentLength)); },
                   [](const char*, size_t) { ADD_FAILURE() << "body after a refused head"; }, {}),
               std::length_error);
  size_t seen = 0;
  EXPECT_THROW(m_client.Send(
                   r, [](const HttpResponseHead&) { return true; },
                   [&](const char*, size_t n) {
                     // The chunk is counted before the check, so `seen` ends somewhat above
                     // 100,000 yet well short of the 3,000,000 bytes of a full transfer.
                     seen += n;
                     if (seen > 100'000) throw std::length_error("too large");
                   },
                   {}),
               std::length_error);
  EXPECT_LT(seen, 3'000'000u);
  // The same client must still complete a full transfer after two that were broken off.
  EXPECT_EQ(Get("/big").Body.size(), 3'000'000u);
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyToHttps) {
  TestMirror other;  // a redirect may lead to another server
  other.Put("/target", "there");
  m_mirror.Put("/target", "here");
  m_mirror.SetFault("/hop", {.What = Fault::Kind::Redirect, .Location = m_mirror.Url("/target")});
  m_mirror.SetFault("/away", {.What = Fault::Kind::Redirect, .Location = other.Url("/target")});
  const Got hop = Get("/hop");
  EXPECT_EQ(hop.Heads, std::vector<int>{200});  // the caller sees the final answer only
  EXPECT_EQ(hop.Body, "here");
  EXPECT_EQ(Get("/away").Body, "there");
  EXPECT_EQ(other.Requests().size(), 1u);

  const std::string plain = "http://127.0.0.1:" + std::to_string(m_mirror.Port()) + "/target";
  m_mirror.SetFault("/plain", {.What = Fault::Kind::Redirect, .Location = plain});
  // Forgets the earlier hops, so that the count below covers only the two refused calls: one
  // request for the redirect over https and none for the direct http URL.
  m_mirror.ClearRequests();
  EXPECT_THROW(Get("/plain"), HttpException);
  HttpRequest direct;
  direct.Url = plain;
  EXPECT_THROW(Get("", direct), HttpException);
  ASSERT_EQ(m_mirror.Requests().size(), 1u);  // the redirect itself; nothing went out over http
  EXPECT_EQ(m_mirror.Requests()[0].Path, "/plain");
}

// The certificate is judged during the TLS handshake, before a request can be sent, so the mirror
// records nothing. The second client shows that the same mirror is reachable once its CA is
// trusted.
TEST_F(HttpClientTest, CertificateOfAnUntrustedCaIsRefusedBeforeAnyRequest) {
  m_mirror.Put("/a", "x");
  HttpClient systemTrustOnly(HttpClientSettings{"OrvandelLauncher/1.0.7", ""});
  try {
    Get("/a", {}, {}, nullptr, &systemTrustOnly);
    FAIL();
  } catch (const HttpException& e) {
    EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(m_mirror.Requests().empty());
  // The launcher's own client trusts the build's extra CA, which issued the mirror's certificate.
  auto product = Http::Create("OrvandelLauncher/1.0.7");
  EXPECT_EQ(Get("/a", {}, {}, nullptr, product.get()).Body, "x");
}

TEST_F(HttpClientTest, SystemCertificatesAreLookedUpInTheHashedCertificateFolder) {
  // A system whose certificate folder holds the mirror's CA under its subject hash, as the system's
  // tools lay it out, trusts the mirror without any extra CA file.
  m_mirror.Put("/a", "x");
  orv::tests::TempDir certs;
  std::FILE* pem = std::fopen(TestMirror::CaFile().c_str(), "r");
  ASSERT_NE(pem, nullptr);
  X509* ca = PEM_read_X509(pem, nullptr, nullptr, nullptr);
  std::fclose(pem);
  ASSERT_NE(ca, nullptr);
  // OpenSSL finds a CA in such a folder by a file named after the subject hash in eight hex
  // digits, followed by a dot and a number that starts at 0. That makes 10 characters and the
  // terminator, which fit in 16.
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca));
  // PEM_read_X509 allocated the certificate for the caller, and it is no longer needed once its
  // hash is in the name.
  X509_free(ca);
  std::filesystem::create_symlink(TestMirror::CaFile(), certs / name);
  ASSERT_EQ(::setenv("SSL_CERT_DIR", certs.Path().c_str(), 1), 0);
  HttpClient systemTrustOnly(HttpClientSettings{"OrvandelLauncher/1.0.7", ""});
  std::string body;
  // The variable set above applies to the whole process. Exceptions are caught here so that the
  // line that unsets it is always reached and later tests do not see this folder.
  try {
    body = Get("/a", {}, {}, nullptr, &systemTrustOnly).Body;
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  ::unsetenv("SSL_CERT_DIR");
  EXPECT_EQ(body, "x");
}

// Four threads take every fourth number below 64, so each makes 16 requests and together 64. No
// more than four exchanges run at a time, so more than four connections would mean that finished
// ones were not reused across threads.
TEST_F(HttpClientTest, ThreadsSharePooledConnections) {
  for (int i = 0; i < 16; ++i) m_mirror.Put("/o" + std::to_string(i), Bytes(50'000));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = t; i < 64; i += 4) EXPECT_EQ(Get("/o" + std::to_string(i % 16)).Body.size(), 50'000u);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(m_mirror.Requests().size(), 64u);
  EXPECT_LE(m_mirror.DistinctConnections(), 4u);
}

// Twelve requests meet a mirror that holds its answers: eight get through to it and four have to
// wait inside the client. After the release those four run over the connections already open,
// giving 12 requests on 8 connections.
TEST_F(HttpClientTest, AtMostEightConnectionsToOneServer) {
  m_mirror.Put("/held", "x");
  m_mirror.SetFault("/held", {.What = Fault::Kind::Hold});
  std::vector<std::thread> threads;
  std::atomic<int> done{0};
  for (int t = 0; t < 12; ++t)
    threads.emplace_back([&] {
      EXPECT_EQ(Get("/held").Body, "x");
      ++done;
    });
  ASSERT_TRUE(Eventually([&] { return m_mirror.Held().size() == 8; }));
  std::this_thread::sleep_for(300ms);  // time for a ninth connection, were one allowed
  EXPECT_EQ(m_mirror.Held().size(), 8u);
  EXPECT_EQ(done.load(), 0);
  m_mirror.Release();
  for (auto& t : threads) t.join();
  EXPECT_EQ(m_mirror.Requests().size(), 12u);
  EXPECT_EQ(m_mirror.DistinctConnections(), 8u);
}

// A valid text starts with a product token, and comments in parentheses may follow, nested or with
// escaped parentheses. Control characters other than the tab are refused even inside a comment or
// after a backslash, because a line end would start a new header line.
TEST(Http, UserAgentMustBeProductTokensAndComments) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    bool valid;
  };
  // The row with a NUL is built from a std::string, since a plain literal would be cut off at that
  // character.
  const Case cases[] = {
      {"OrvandelLauncher/1.0.7", true},
      {"OrvandelLauncher/1.0.7 (Linux)", true},
      {"OrvandelLauncher/1.0.7 (X11; Linux x86_64) libcurl/7.88", true},
      {"OrvandelLauncher/1.0.7 (a (nested) comment)", true},
      {"OrvandelLauncher/1.0.7 (escaped \\) and \\( parens)", true},
      {"OrvandelLauncher/1.0.7 (tab\tinside)", true},
      {"OrvandelLauncher/1.0.7 (caf\xC3\xA9)", true},
      {"", false},
      {"Orvandel Launcher/", false},
      {"bad\r\nInjected: yes", false},
      {"OrvandelLauncher/1.0.7 (x\r\nInjected: yes)", false},
      {"OrvandelLauncher/1.0.7 (x\ny)", false},
      {"OrvandelLauncher/1.0.7 (x"s + '\0' + "y)", false},
      {"OrvandelLauncher/1.0.7 (del\x7F)", false},
      {"OrvandelLauncher/1.0.7 (escaped line end \\\n)", false},
      {"OrvandelLauncher/1.0.7 (unclosed", false},
      {"OrvandelLauncher/1.0.7 (a (b)", false},
      {"OrvandelLauncher/1.0.7 (trailing backslash \\", false},
      {"(comment first)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.valid) EXPECT_NO_THROW(Http::Create(c.text));
    else EXPECT_THROW(Http::Create(c.text), ArgumentException);
  }
}
