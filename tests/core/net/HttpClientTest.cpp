#include <gtest/gtest.h>

#include <thread>

#include "core/Errors.h"
#include "core/net/Http.h"
#include "core/net/HttpClient.h"
#include "tests/support/TestMirror.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::net;
using orv::tests::Fault;
using orv::tests::TestMirror;
using namespace std::chrono_literals;

namespace {

struct Got {
  int Status = 0;
  std::string Body;
  bool BodyCalled = false;
};

class HttpClientTest : public ::testing::Test {
 protected:
  Got Get(const std::string& path, HttpRequest request = {}, const CancellationToken& cancel = {}, bool readErrors = true) {
    Got got;
    request.Url = m_mirror.Url() + path.substr(1);
    m_client.Send(
        request,
        [&](const HttpResponseHead& head) {
          got.Status = head.Status;
          return readErrors || (head.Status >= 200 && head.Status < 300);
        },
        [&](const char* data, size_t size) {
          got.BodyCalled = true;
          got.Body.append(data, size);
        },
        cancel);
    return got;
  }

  TestMirror m_mirror;
  HttpClient m_client{HttpClientSettings{"OrvandelLauncher/1.0.7", TestMirror::CaFile()}};
};

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
  return s;
}

}  // namespace

TEST_F(HttpClientTest, FixedHeadersAndTheCallersOwnCacheControl) {
  m_mirror.Put("/a", "x");
  Get("/a");
  HttpRequest own;
  own.Headers = {{"Cache-Control", "no-cache"}};
  Get("/a", own);
  auto requests = m_mirror.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].UserAgent, "OrvandelLauncher/1.0.7");
  EXPECT_EQ(requests[0].CacheControl, "no-transform");
  EXPECT_EQ(requests[0].AcceptEncoding, "");
  EXPECT_EQ(requests[1].CacheControl, "no-cache");
}

TEST_F(HttpClientTest, EncodedBodiesArriveAsSent) {
  auto body = Bytes(100'000);
  m_mirror.Put("/obj", body);
  m_mirror.SetFault("/obj", {.What = Fault::Kind::ContentEncodingBr});
  EXPECT_EQ(Get("/obj").Body, body);
}

TEST_F(HttpClientTest, StatusIsKnownBeforeAnyBodyByte) {
  auto got = Get("/missing", {}, {}, /*readErrors=*/false);
  EXPECT_EQ(got.Status, 404);
  EXPECT_FALSE(got.BodyCalled);
  HttpResponseHead head;
  head.Status = 404;
  try {
    HttpClient::EnsureSuccess(head);
    FAIL();
  } catch (const HttpException& e) {
    EXPECT_EQ(e.Status(), 404);
    EXPECT_STREQ(e.what(), "Response status code does not indicate success: 404");
  }
}

TEST_F(HttpClientTest, ByteRangesResume) {
  auto body = Bytes(300'000);
  m_mirror.Put("/obj", body);
  HttpRequest r;
  r.RangeFrom = 120'000;
  auto got = Get("/obj", r);
  EXPECT_EQ(got.Status, 206);
  EXPECT_EQ(got.Body, body.substr(120'000));
  EXPECT_EQ(m_mirror.Requests().back().Range, "bytes=120000-");
}

TEST_F(HttpClientTest, ConnectionDroppedMidBodyIsAnError) {
  m_mirror.Put("/obj", Bytes(300'000));
  m_mirror.SetFault("/obj", {.What = Fault::Kind::DropAfter, .Bytes = 100'000});
  Got got;
  HttpRequest r;
  r.Url = m_mirror.Url("/obj");
  EXPECT_THROW(m_client.Send(
                   r, [](const HttpResponseHead&) { return true; },
                   [&](const char* d, size_t n) { got.Body.append(d, n); }, {}),
               HttpException);
  EXPECT_EQ(got.Body.size(), 100'000u);
}

TEST_F(HttpClientTest, CancellationStopsAStalledBodyPromptly) {
  m_mirror.Put("/slow", Bytes(10'000));
  m_mirror.SetFault("/slow", {.What = Fault::Kind::Slow, .Bytes = 1000, .Delay = 20s});
  CancellationSource cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(Get("/slow", {}, cancel.Token()), OperationCanceledException);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(HttpClientTest, InactivityLimitsTellNoAnswerFromNoData) {
  m_mirror.Put("/late", "x");
  m_mirror.SetFault("/late", {.What = Fault::Kind::StallHeaders, .Delay = 20s});
  HttpRequest r;
  r.NoAnswerLimit = 200ms;
  try {
    Get("/late", r);
    FAIL();
  } catch (const HttpClient::StallException& e) {
    EXPECT_FALSE(e.HeadersSeen());
  }
  m_mirror.Put("/silent", Bytes(10'000));
  m_mirror.SetFault("/silent", {.What = Fault::Kind::Slow, .Bytes = 1000, .Delay = 20s});
  r.NoAnswerLimit.reset();
  r.NoDataLimit = 200ms;
  try {
    Get("/silent", r);
    FAIL();
  } catch (const HttpClient::StallException& e) {
    EXPECT_TRUE(e.HeadersSeen());
  }
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyToHttps) {
  m_mirror.Put("/target", "here");
  m_mirror.SetFault("/hop", {.What = Fault::Kind::Redirect, .Location = m_mirror.Url("/target")});
  EXPECT_EQ(Get("/hop").Body, "here");
  m_mirror.SetFault("/plain", {.What = Fault::Kind::Redirect,
                               .Location = "http://127.0.0.1:" + std::to_string(m_mirror.Port()) + "/target"});
  EXPECT_THROW(Get("/plain"), HttpException);
  HttpRequest plain;
  plain.Url = "http://127.0.0.1:" + std::to_string(m_mirror.Port()) + "/target";
  EXPECT_THROW(m_client.Send(plain, [](const HttpResponseHead&) { return true; }, [](const char*, size_t) {}, {}),
               HttpException);
}

TEST_F(HttpClientTest, CertificateOfAnUntrustedCaIsRefusedBeforeAnyRequest) {
  m_mirror.Put("/a", "x");
  HttpClient systemTrustOnly(HttpClientSettings{"OrvandelLauncher/1.0.7", ""});
  HttpRequest r;
  r.Url = m_mirror.Url("/a");
  try {
    systemTrustOnly.Send(r, [](const HttpResponseHead&) { return true; }, [](const char*, size_t) {}, {});
    FAIL();
  } catch (const HttpException& e) {
    EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(m_mirror.Requests().empty());
}

TEST_F(HttpClientTest, ThreadsSharePooledConnections) {
  for (int i = 0; i < 16; ++i) m_mirror.Put("/o" + std::to_string(i), Bytes(50'000));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = t; i < 16; i += 4) EXPECT_EQ(Get("/o" + std::to_string(i)).Body.size(), 50'000u);
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(m_mirror.DistinctConnections(), 4u);
}

TEST(Http, UserAgentMustBeProductTokens) {
  EXPECT_NO_THROW(Http::Create("OrvandelLauncher/1.0.7"));
  EXPECT_NO_THROW(Http::Create("OrvandelLauncher/1.0.7 (Linux)"));
  EXPECT_THROW(Http::Create(""), ArgumentException);
  EXPECT_THROW(Http::Create("Orvandel Launcher/"), ArgumentException);
  EXPECT_THROW(Http::Create("bad\r\nInjected: yes"), ArgumentException);
}
