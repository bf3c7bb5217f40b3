/*
 * Drives the client that fetches the signed channel pointer and then the manifest it names,
 * against two local mirrors. A failed or refused answer is logged as a warning and the next mirror
 * is asked; when the attempts run out, ServerUnreachableException is thrown. Answers that no other
 * mirror could improve, such as an unknown schema or a manifest of the wrong version, end the call
 * at once with UpdateException. The mirror that answered becomes the preferred one, which later
 * calls ask first. Most tests therefore break mirror A, keep B good or empty, and then look at the
 * preferred index, the requests and the warnings.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/Errors.h"
#include "core/Log.h"
#include "core/net/ServerUnreachableException.h"
#include "core/protocol/ProtocolJson.h"
#include "core/update/ChannelClient.h"
#include "core/update/UpdateException.h"
#include "tests/support/ChannelBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestChannel.h"
#include "tests/support/TestMirror.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::update;
using orv::tests::ChannelBuilder;
using orv::tests::ChannelKey;
using orv::tests::TestMirror;
using namespace std::chrono_literals;

namespace {

// Mirror B serves its files below a path prefix, so addresses have to be joined correctly for a
// base that is not the server root.
const std::string kPrefixB = orv::tests::TestChannel::FallbackPrefix;

class ChannelClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::Init(m_dir / "logs");
    m_builder.AddGame(GamePlatform::Linux, "2.0", {{"KeltoClient.x86_64", "client"}, {"data/a.bin", "aaaa"}});
    m_config.Channel = "live";
    // Every test generates its own signing key. The client accepts only pointers signed with that
    // key, so builders that publish for it must share it.
    m_config.PublicKeyPem = m_builder.Key().PublicKeyPem();
    // The order matters: A has index 0 and is preferred in a new session, B has index 1.
    m_config.Mirrors = {m_a.Url("/"), m_b.Url(kPrefixB)};
  }
  // Closes the log before the members, and with them its folder, are destroyed.
  void TearDown() override { Log::Reset(); }

  // The mirror is recognised by its address, so this works only for the fixture's own m_a and m_b.
  void PublishTo(TestMirror& mirror, const ChannelBuilder::Files& files) {
    mirror.PutAll(files, &mirror == &m_b ? kPrefixB : "/");
  }
  void PublishBoth() {
    PublishTo(m_a, m_builder.Publish());
    PublishTo(m_b, m_builder.Publish());
  }
  // A mirror set over the configuration as it stands, and a client over that set.
  struct Session {
    // Mirrors is declared before Client because Client is built with it. The client takes the
    // attempt limit before the pause, the reverse of the order here.
    Session(ChannelClientTest& test, std::chrono::milliseconds pause, std::chrono::milliseconds attemptLimit)
        : Mirrors(test.m_config.Mirrors), Client(test.m_http, test.m_config, Mirrors, attemptLimit, pause) {}
    net::MirrorSet Mirrors;
    ChannelClient Client;
  };
  // The short default pause keeps tests that go through several rounds fast. The mirror list is
  // read at this point, so a test has to change m_config first.
  std::unique_ptr<Session> Start(std::chrono::milliseconds pause = 20ms, std::chrono::milliseconds attemptLimit = 30s) {
    return std::make_unique<Session>(*this, pause, attemptLimit);
  }
  std::string PointerPathA() const { return "/" + m_builder.PointerPath(); }
  // Collects the text after each "WARN  " mark, which is 6 characters long, up to the line end:
  // "WARN  GET x" gives "GET x". It reads the files anew at each call, so a later call also sees
  // newer warnings.
  std::vector<std::string> Warnings() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(m_dir / "logs")) {
      std::string text = orv::tests::ReadFile(e.path());
      for (size_t at = text.find("WARN  "); at != std::string::npos; at = text.find("WARN  ", at + 1))
        out.push_back(text.substr(at + 6, text.find("\r\n", at) - at - 6));
    }
    return out;
  }

  orv::tests::TempDir m_dir;
  TestMirror m_a, m_b;
  ChannelBuilder m_builder{ChannelKey::Generate()};
  LauncherConfig m_config;
  std::shared_ptr<net::HttpClient> m_http =
      std::make_shared<net::HttpClient>(net::HttpClientSettings{"OrvandelLauncher/1.0.7", TestMirror::CaFile()});
};

}  // namespace

TEST_F(ChannelClientTest, PointerAndManifestFromThePreferredMirror) {
  m_builder.AddGame(GamePlatform::Linux, "2.1", {{"Data/X.bin", "xx"}});
  PublishBoth();
  auto session = Start();
  // Binds to the two members of Session in the order of their declaration, so mirrors and client
  // are references into session.
  auto& [mirrors, client] = *session;
  auto pointer = client.GetPointer(0, {});
  EXPECT_EQ(pointer.Channel, "live");
  EXPECT_EQ(mirrors.Preferred(), 0);
  // The hash is returned beside the manifest and equals the one in the signed pointer.
  auto [manifest, hash] = client.GetManifest(*pointer.GameLinux, {});
  EXPECT_EQ(manifest.Version, "2.1");
  EXPECT_EQ(hash, *pointer.GameLinux->Sha256);
  // A answered both requests, so B must not have been contacted at all.
  EXPECT_TRUE(m_b.Requests().empty());
  auto requests = m_a.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The header and the changing t= value both keep a cache on the way from answering with an old
  // pointer.
  EXPECT_EQ(requests[0].CacheControl, "no-cache");
  EXPECT_EQ(requests[0].Target.rfind("/channels/live.json?t=", 0), 0u);
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(ChannelClientTest, RotationStartsAtThePreferredMirrorAndEndsUnreachable) {
  auto session = Start();
  auto& [mirrors, client] = *session;
  // Makes B the starting point although it comes second in the list. Nothing is published, so both
  // mirrors answer 404.
  mirrors.Worked(m_config.Mirrors[1]);
  try {
    client.GetPointer(0, {});
    FAIL();
  } catch (const net::ServerUnreachableException& e) {
    EXPECT_STREQ(e.what(), "Cannot reach the update server. Check your internet connection.");
    // The cause is kept inside the exception: what() has the sentence for the user, ExceptionText
    // also the failure beneath it.
    EXPECT_NE(ExceptionText(e).find("404"), std::string::npos);
  }
  auto a = m_a.Requests(), b = m_b.Requests();
  // Each mirror is asked twice before the client gives up, with one warning per request, hence
  // four warnings.
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(Warnings().size(), 4u);
  EXPECT_EQ(Warnings()[0].rfind("GET channels/live.json?t=", 0), 0u);
  EXPECT_NE(Warnings()[0].find(" via 127.0.0.1: Response status code does not indicate success: 404"), std::string::npos);
  // Failures do not change the preference; only a mirror that worked does.
  EXPECT_EQ(mirrors.Preferred(), 1);
}

TEST_F(ChannelClientTest, RefusalsMoveOnToTheNextMirror) {
  // Each row spoils the files on A in one way and names the end of the warning it must cause. B
  // has a good pointer with seq 5, which also passes the row with a minimum of 5, since only a
  // lower number is refused.
  struct Case {
    const char* name;
    std::function<ChannelBuilder::Files(ChannelBuilder&)> badA;
    std::int64_t minSeq;
    std::string warning;
  } cases[] = {
      {"older pointer", [](ChannelBuilder& b) { b.Pointer().Seq = 4; return b.Publish(); }, 5,
       "older release served (seq 4 < 5); refusing to downgrade"},
      {"foreign channel", [](ChannelBuilder& b) { b.Pointer().Channel = "beta"; return b.Publish(); }, 0,
       "pointer is for channel 'beta'"},
      {"bad signature",
       [](ChannelBuilder& b) {
         // A single added space changes the signed text while the signature stays as it was.
         auto env = b.Envelope();
         env.Pointer = *env.Pointer + " ";
         return b.Publish(env);
       },
       0, "pointer signature check failed"},
      {"null pointer text",
       [](ChannelBuilder& b) {
         auto env = b.Envelope();
         // An envelope without pointer text can be read as JSON, so it counts as a failed
         // signature and not as unreadable.
         env.Pointer.reset();
         return b.Publish(env);
       },
       0, "pointer signature check failed"},
      {"unreadable envelope",
       [](ChannelBuilder& b) {
         auto files = b.Publish();
         files[b.PointerPath()] = "{not json";
         return files;
       },
       0, "unreadable pointer"},
      {"literal null", [](ChannelBuilder& b) { auto f = b.Publish(); f[b.PointerPath()] = "null"; return f; }, 0,
       "unreadable pointer"},
  };
  for (const auto& c : cases) {
    // New builders for each row keep one row's damage out of the next, and the shared key keeps
    // their signatures valid.
    ChannelBuilder good(m_builder.Key());
    good.Pointer().Seq = 5;
    ChannelBuilder bad(m_builder.Key());
    bad.Pointer().Seq = 5;
    PublishTo(m_a, c.badA(bad));
    PublishTo(m_b, good.Publish());
    // A new session starts at A again. With the old one, B would be preferred after the first row
    // and the bad files would not be asked for.
    auto session = Start();
    auto& [mirrors, client] = *session;
    EXPECT_EQ(client.GetPointer(c.minSeq, {}).Seq, 5) << c.name;
    EXPECT_EQ(mirrors.Preferred(), 1) << c.name;
    // The log grows over all rows, so only the last warning belongs to this one.
    auto warnings = Warnings();
    ASSERT_FALSE(warnings.empty()) << c.name;
    EXPECT_TRUE(warnings.back().ends_with(": " + c.warning)) << c.name << ": " << warnings.back();
  }
}

TEST_F(ChannelClientTest, PointerSizeCap) {
  auto files = m_builder.Publish();
  std::string& pointer = files[m_builder.PointerPath()];
  // Spaces after the JSON change neither its meaning nor the signed text inside it, so only the
  // length is tested. pointer refers into files, so the next PublishTo sends the longer text.
  pointer.append(ChannelClient::PointerCap - pointer.size(), ' ');  // exactly the cap: accepted
  PublishTo(m_a, files);
  auto session = Start();
  auto& [mirrors, client] = *session;
  EXPECT_NO_THROW(client.GetPointer(0, {}));
  // One byte over the cap. Both mirrors get it, so the last warning is about the size whichever
  // mirror was asked last.
  pointer += ' ';
  PublishTo(m_a, files);
  PublishTo(m_b, files);
  EXPECT_THROW(client.GetPointer(0, {}), net::ServerUnreachableException);
  EXPECT_TRUE(Warnings().back().ends_with(": unexpectedly large"));
}

TEST_F(ChannelClientTest, SchemaOtherThanOneIsTooOld) {
  m_builder.Pointer().Schema = 2;
  // Only B has a pointer; A answers 404 and is passed over first.
  PublishTo(m_b, m_builder.Publish());
  auto session = Start();
  auto& [mirrors, client] = *session;
  try {
    client.GetPointer(0, {});
    FAIL();
  } catch (const net::ServerUnreachableException&) {
    // This handler stands before the one for UpdateException, so an unreachable error fails the
    // test even if it is a kind of UpdateException.
    FAIL();
  } catch (const UpdateException& e) {
    EXPECT_STREQ(e.what(), "This launcher is too old for the update server. Please reinstall it from the website.");
  }
  // B counts as having worked: it delivered a valid pointer, and the launcher is what does not
  // fit.
  EXPECT_EQ(mirrors.Preferred(), 1);
}

TEST_F(ChannelClientTest, ManifestChecks) {
  const auto& build = m_builder.AddGame(GamePlatform::Linux, "3.0", {{"a.bin", "a"}});
  protocol::GameRef ref = build.Ref;
  // A manifest whose hash matches but whose version differs ends at once; B is never asked.
  auto manifest = build.Manifest;
  manifest.Version = "3.1";
  std::string wrongVersion = protocol::ProtocolJson::Write(manifest);
  // The hash and size are taken from the altered text, so it passes the download checks and only
  // the version check can refuse it.
  ref.Sha256 = orv::tests::Sha256Hex(wrongVersion);
  ref.Size = static_cast<std::int64_t>(wrongVersion.size());
  m_a.Put("/" + *ref.Manifest, wrongVersion);
  m_b.Put(kPrefixB + *ref.Manifest, build.ManifestBytes);
  auto session = Start();
  auto& [mirrors, client] = *session;
  try {
    client.GetManifest(ref, {});
    FAIL();
  } catch (const UpdateException& e) {
    EXPECT_STREQ(e.what(), "Manifest version does not match the pointer.");
  }
  EXPECT_TRUE(m_b.Requests().empty());
  // The bytes matched their hash, so the mirror has done its part and stays preferred despite the
  // wrong version.
  EXPECT_EQ(mirrors.Preferred(), 0);

  // Upper-case file hashes come back lower-cased; a hash that is not 64 hex characters is refused.
  manifest = build.Manifest;
  std::string upper = *(*manifest.Files)[0].Sha256;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  (*manifest.Files)[0].Sha256 = upper;
  std::string upperText = protocol::ProtocolJson::Write(manifest);
  // Each new manifest text needs a new hash and size in the reference, or the test would end at
  // the hash check.
  ref.Sha256 = orv::tests::Sha256Hex(upperText);
  ref.Size = static_cast<std::int64_t>(upperText.size());
  m_a.Put("/" + *ref.Manifest, upperText);
  EXPECT_EQ(*(*client.GetManifest(ref, {}).first.Files)[0].Sha256, *(*build.Manifest.Files)[0].Sha256);

  (*manifest.Files)[0].Sha256 = upper.substr(1) + "g";
  // The hash still has 64 characters, but the last is g, so this tests the hex digits and not the
  // length.
  std::string badText = protocol::ProtocolJson::Write(manifest);
  ref.Sha256 = orv::tests::Sha256Hex(badText);
  ref.Size = static_cast<std::int64_t>(badText.size());
  m_a.Put("/" + *ref.Manifest, badText);
  try {
    client.GetManifest(ref, {});
    FAIL();
  } catch (const UpdateException& e) {
    EXPECT_STREQ(e.what(), "Bad hash in manifest for a.bin.");
  }
}

TEST_F(ChannelClientTest, ManifestCapIsSizePlusOne) {
  const auto& build = m_builder.AddGame(GamePlatform::Linux, "3.0", {{"a.bin", "a"}});
  protocol::GameRef ref = build.Ref;
  m_a.Put("/" + *ref.Manifest, build.ManifestBytes + " ");  // Size + 1: passes the cap, fails the hash
  m_b.Put(kPrefixB + *ref.Manifest, build.ManifestBytes + "  ");  // Size + 2: too large
  auto session = Start();
  auto& [mirrors, client] = *session;
  EXPECT_THROW(client.GetManifest(ref, {}), net::ServerUnreachableException);
  auto w = Warnings();
  // Two warnings for each of two rounds. As A is asked first, the even entries are about A and the
  // odd ones about B.
  ASSERT_EQ(w.size(), 4u);
  EXPECT_TRUE(w[0].ends_with(": manifest failed its hash check")) << w[0];
  EXPECT_TRUE(w[1].ends_with(": unexpectedly large")) << w[1];
  ref.Size = 0;  // a reference of size 0 allows two bytes
  // Size plus one would allow a single byte here, yet this body of two bytes gets as far as the
  // hash check.
  m_a.Put("/" + *ref.Manifest, "{}");
  EXPECT_THROW(client.GetManifest(ref, {}), net::ServerUnreachableException);
  // The first call left four warnings, so index 4 is the first one of this call, from A.
  EXPECT_TRUE(Warnings()[4].ends_with(": manifest failed its hash check")) << Warnings()[4];
  // The largest size a reference can give caps at the end of the range instead of overflowing.
  ref = build.Ref;
  ref.Size = INT64_MAX;
  // The true manifest with its true hash: had INT64_MAX + 1 wrapped to a negative cap, this would
  // be refused as too large.
  m_a.Put("/" + *ref.Manifest, build.ManifestBytes);
  EXPECT_EQ(client.GetManifest(ref, {}).first.Version, "3.0");
}

TEST_F(ChannelClientTest, EmptyMirrorListMakesNoRequest) {
  // Has to happen before Start, which builds the mirror set from this list.
  m_config.Mirrors.clear();
  auto session = Start();
  auto& [mirrors, client] = *session;
  try {
    client.GetPointer(0, {});
    FAIL();
  } catch (const net::ServerUnreachableException& e) {
    // The arrow marks an inner exception in the text. No attempt was made, so there is no cause to
    // report.
    EXPECT_EQ(ExceptionText(e).find("--->"), std::string::npos);  // no inner failure
  }
}

TEST_F(ChannelClientTest, CancellationDuringThePauseEndsSilently) {
  auto session = Start(10s);
  auto& client = session->Client;
  CancellationSource cancel;
  // Nothing is published, so two warnings mean that both mirrors have failed once and the 10 s
  // pause is next. The extra 50 ms lets the client get into that pause before the cancel.
  std::thread canceller([&] {
    while (Warnings().size() < 2) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    cancel.Cancel();
  });
  EXPECT_THROW(client.GetPointer(0, cancel.Token()), OperationCanceledException);
  // The thread uses cancel and the fixture, so it has to end before they do.
  canceller.join();
  // No third warning: the cancel is not logged as a failure and starts no further round.
  EXPECT_EQ(Warnings().size(), 2u);
}

TEST_F(ChannelClientTest, AMirrorThatNeverAnswersIsDroppedAfterTheAttemptLimit) {
  PublishBoth();
  m_a.SetFault(PointerPathA(), {.What = orv::tests::Fault::Kind::Hold});  // answers nothing until the test ends
  // The limit of 1 s replaces the default of 30 s, so the test waits about a second for A.
  auto session = Start(20ms, 1s);
  auto& [mirrors, client] = *session;
  auto pointer = client.GetPointer(0, {});
  EXPECT_EQ(pointer.Channel, "live");
  EXPECT_EQ(mirrors.Preferred(), 1);
  // Exactly one request is held: A was given up after a single attempt and not tried again before
  // B.
  EXPECT_EQ(m_a.Held().size(), 1u);
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_NE(Warnings()[0].find(" via 127.0.0.1: no complete answer within 1s"), std::string::npos) << Warnings()[0];
  // Lets the held request go before the fixture destroys its mirrors.
  m_a.Release();
}
