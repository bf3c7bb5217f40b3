/*
 * Runs ObjectDownloader against two local HTTPS mirrors and a temporary staging folder. Bytes as
 * served collect in a ".part" file, compressed ones are decoded into a ".tmp" file, and a verified
 * file is renamed to its bare hash. Most tests publish an object on both mirrors and make the
 * first one misbehave, so the next attempt is seen at the second. They then compare the staged
 * files, the requests each mirror saw, the warnings logged and the sum of the reported byte
 * counts. That sum must follow the length of the part: it grows with each write and falls when a
 * part is thrown away.
 */
#include "core/net/ObjectDownloader.h"

#include <gtest/gtest.h>

#include <unordered_map>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "core/Errors.h"
#include "core/io/SafeFs.h"
#include "core/net/HttpClient.h"
#include "core/protocol/ObjectKeys.h"
#include "core/update/UpdateException.h"
#include "tests/support/ChannelBuilder.h"
#include "tests/support/Eventually.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SafeFsSeam.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestData.h"
#include "tests/support/TestMirror.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::net;
using orv::tests::Fault;
using orv::tests::CompressibleText;
using orv::tests::RandomBytes;
using orv::tests::ReadFile;
using orv::tests::TempDir;
using orv::tests::TestMirror;
using orv::tests::WriteFile;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {


// A test object together with the form in which a mirror serves it. The hash in Ref is that of the
// decoded content, whatever the encoding.
struct Object {
  ObjectRef Ref;
  std::string Content;  // decoded
  std::string Served;   // what a mirror holds
  std::string Path;     // request path on a mirror
};

// Served as it is, so both sizes in the reference are equal and the same bytes appear as Content
// and Served.
Object Plain(const std::string& content) {
  const std::string sha = orv::tests::Sha256Hex(content);
  const auto size = static_cast<std::int64_t>(content.size());
  return {ObjectRef{sha, "raw", size, size}, content, content, "/" + protocol::ObjectKeys::For(sha, "raw")};
}

// Size counts the decoded bytes and Stored the compressed ones, while the hash covers the decoded
// bytes. The stored size is taken before the compressed string is moved into the result.
Object Brotli(const std::string& content) {
  const std::string sha = orv::tests::Sha256Hex(content);
  std::string served = orv::tests::BrotliCompress(content);
  const auto stored = static_cast<std::int64_t>(served.size());
  return {ObjectRef{sha, "br", static_cast<std::int64_t>(content.size()), stored}, content, std::move(served),
          "/" + protocol::ObjectKeys::For(sha, "br")};
}

// The counts given to the byte callback, and their running sum.
class ByteLog {
 public:
  // Starts from the bytes already in a part, so that the sum ends at the object's stored size:
  // 120000 on disk plus 180000 downloaded gives 300000.
  explicit ByteLog(std::int64_t onDisk = 0) : m_sum(onDisk) {}
  ObjectDownloader::ByteCallback Callback() {
    // The callback refers to this object, which must outlive the fetch. A batch fetches several
    // objects at once, hence the atomic sum and the lock around the list.
    return [this](std::int64_t n) {
      m_sum += n;
      std::lock_guard lock(m_lock);
      m_counts.push_back(n);
    };
  }
  std::int64_t Sum() const { return m_sum.load(); }
  std::vector<std::int64_t> Counts() const {
    std::lock_guard lock(m_lock);
    return m_counts;
  }

 private:
  std::atomic<std::int64_t> m_sum;
  // Mutable so that the const reader can take the lock as well.
  mutable std::mutex m_lock;
  std::vector<std::int64_t> m_counts;
};

// Two mirrors of the same channel that log lines can tell apart: A by the address 127.0.0.1, B by the
// name localhost (the development certificate names both).
class ObjectDownloaderTest : public ::testing::Test {
 protected:
  std::string UrlA() const { return m_a.Url(); }
  std::string UrlB() const { return "https://localhost:" + std::to_string(m_b.Port()) + "/"; }

  void Publish(const Object& object) {
    m_a.Put(object.Path, object.Served);
    m_b.Put(object.Path, object.Served);
  }

  // The stall limit is generous by default, so that a loaded machine never trips it by accident; the
  // rows about stalls pass a short one.
  ObjectDownloader Downloader(MirrorSet& mirrors, std::chrono::milliseconds stall = 30s) {
    // The last argument is the base of the pause between rounds; 10 ms keeps tests that go through
    // several rounds short.
    return ObjectDownloader(m_client, mirrors, m_staging.Path(), stall, 10ms);
  }

  // These three names are the stages of one object: the bytes as served, the decoded output, and
  // the verified file under its bare hash. Tests plant files under them to imitate an earlier run.
  fs::path Part(const ObjectRef& ref) const { return m_staging / (ref.Sha256 + ".part"); }
  fs::path Tmp(const ObjectRef& ref) const { return m_staging / (ref.Sha256 + ".tmp"); }
  fs::path Staged(const ObjectRef& ref) const { return m_staging / ref.Sha256; }

  // The messages of the WARN lines written so far.
  std::vector<std::string> Warnings() const {
    std::vector<std::string> out;
    std::istringstream text(m_log.Text());
    for (std::string line; std::getline(text, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto at = line.find(" WARN  ");
      // The marker " WARN  " is 7 characters long, so the message starts 7 places after its first
      // space.
      if (at != std::string::npos) out.push_back(line.substr(at + 7));
    }
    return out;
  }

  // Empties the staging folder, the log and the request records, for the next row of a table.
  void Fresh() {
    // This removes the folder itself, not only its content, so whatever comes next has to create
    // it again. Faults are set anew by each row.
    fs::remove_all(m_staging.Path());
    m_log.Clear();
    m_a.ClearRequests();
    m_b.ClearRequests();
  }

  std::size_t RequestCount() const { return m_a.Requests().size() + m_b.Requests().size(); }

  // The order of the members matters, because they are initialised from top to bottom: the log
  // capture needs the log folder's path, and the mirror list at the end needs the URLs of two
  // running mirrors.
  TempDir m_logs;
  orv::tests::LogCapture m_log{m_logs.Path()};
  TempDir m_staging;
  TestMirror m_a;
  TestMirror m_b;
  // The client is given the test mirrors' CA file, without which their development certificate
  // would not be accepted.
  HttpClient m_client{HttpClientSettings{"OrvandelLauncher/1.0.7", TestMirror::CaFile()}};
  MirrorSet m_mirrors{{UrlA(), UrlB()}};
};

// The UpdateException that a fetch ends with: its message and the failure nested in it.
struct Failure {
  std::string Message;
  std::exception_ptr Inner;
};

// Exceptions of other types are not caught here and fail the calling test.
Failure FetchFailure(ObjectDownloader& downloader, const ObjectRef& ref, ByteLog& bytes) {
  try {
    downloader.Fetch(ref, bytes.Callback(), {});
  } catch (const update::UpdateException& e) {
    Failure failure{e.what(), nullptr};
    try {
      // Throws the nested exception if there is one, so that it can be kept as a pointer. If there
      // is none, the call returns and Inner stays null.
      std::rethrow_if_nested(e);
    } catch (...) {
      failure.Inner = std::current_exception();
    }
    return failure;
  }
  // Reached only when the fetch returned normally. ADD_FAILURE is used because FAIL returns
  // without a value, which a function with a result cannot do.
  ADD_FAILURE() << "the fetch succeeded";
  return {};
}

}  // namespace

TEST_F(ObjectDownloaderTest, StagedObjectsAreNeitherRequestedNorReportedDone) {
  const Object staged = Plain(RandomBytes(1000, 1));
  const Object missing = Plain(RandomBytes(2000, 2));
  Publish(missing);
  // The staged object is not published on either mirror, so a request for it could not succeed.
  WriteFile(Staged(staged.Ref), staged.Content);
  auto downloader = Downloader(m_mirrors);
  ByteLog bytes;

  EXPECT_EQ(downloader.Fetch(staged.Ref, bytes.Callback(), {}), Staged(staged.Ref));
  EXPECT_EQ(RequestCount(), 0u);

  std::vector<ObjectRef> done;
  // Of the two objects only the missing one may be reported as done, and only its 2000 bytes may
  // be counted: the 1000 that were already staged add nothing.
  downloader.FetchAll({staged.Ref, missing.Ref}, bytes.Callback(), [&](const ObjectRef& r) { done.push_back(r); }, {});
  EXPECT_EQ(done, std::vector<ObjectRef>{missing.Ref});
  EXPECT_EQ(RequestCount(), 1u);
  EXPECT_EQ(ReadFile(Staged(missing.Ref)), missing.Content);
  EXPECT_EQ(bytes.Sum(), 2000);
}

TEST_F(ObjectDownloaderTest, EmptyObjectIsMadeWithoutARequest) {
  // Not published either: with zero bytes to fetch, the staged file has to be made locally,
  // without leaving a part behind.
  const Object empty = Plain("");
  auto downloader = Downloader(m_mirrors);
  ByteLog bytes;
  EXPECT_EQ(downloader.Fetch(empty.Ref, bytes.Callback(), {}), Staged(empty.Ref));
  EXPECT_EQ(fs::file_size(Staged(empty.Ref)), 0u);
  EXPECT_FALSE(fs::exists(Part(empty.Ref)));
  EXPECT_EQ(RequestCount(), 0u);
  EXPECT_EQ(bytes.Sum(), 0);
}

TEST_F(ObjectDownloaderTest, CompletePartIsVerifiedWithoutARequest) {
  const Object plain = Plain(RandomBytes(5000, 3));
  const Object packed = Brotli(CompressibleText(400000, 4));
  // Makes sure that the text really shrank. If both sizes were equal, a mix-up of stored and
  // decoded size would go unnoticed.
  ASSERT_LT(packed.Ref.Stored, packed.Ref.Size);
  WriteFile(Part(plain.Ref), plain.Served);
  WriteFile(Part(packed.Ref), packed.Served);
  auto downloader = Downloader(m_mirrors);
  // Both parts are already complete, so the sum starts at their joint length and no count may
  // follow.
  ByteLog bytes(plain.Ref.Stored + packed.Ref.Stored);

  // The plain part was written by an earlier run and never flushed by this one: it reaches the disk
  // before it is named staged.
  std::vector<std::string> steps;
  orv::tests::SafeFsSeam seam;
  // Only the steps on the plain part are recorded, so those of other files and of the folder do
  // not disturb the comparison.
  seam.Fail([&](std::string_view step, const fs::path& path) {
    if (path == Part(plain.Ref)) steps.push_back(std::string(step));
  });
  downloader.Fetch(plain.Ref, bytes.Callback(), {});
  seam.Fail(nullptr);
  EXPECT_EQ(steps, (std::vector<std::string>{"flush", "rename"}));
  downloader.Fetch(packed.Ref, bytes.Callback(), {});
  EXPECT_EQ(RequestCount(), 0u);
  EXPECT_EQ(ReadFile(Staged(plain.Ref)), plain.Content);
  EXPECT_EQ(ReadFile(Staged(packed.Ref)), packed.Content);
  EXPECT_FALSE(fs::exists(Part(plain.Ref)));
  EXPECT_FALSE(fs::exists(Part(packed.Ref)));
  // Decoding went through the temporary file, which became the staged one by a rename, so neither
  // name may remain.
  EXPECT_FALSE(fs::exists(Tmp(packed.Ref)));
  EXPECT_TRUE(bytes.Counts().empty());
}

// A part left by an earlier run: what is requested from where, and the byte count that starts from the
// part's length and ends at the object's.
TEST_F(ObjectDownloaderTest, LeftOverPartIsVerifiedResumedOrDropped) {
  const std::string content = RandomBytes(300000, 5);
  // In the range lists an empty string means a request without a range, while an empty list means
  // that the mirror was not asked at all. A negative firstCount is the withdrawal of a dropped
  // part and must come before anything else is counted.
  const struct Row {
    const char* name;
    std::string part;
    Fault faultOnA;
    std::vector<std::string> rangesOnA, rangesOnB;
    std::int64_t firstCount;  // 0: the first count is positive
    std::string warning;
  } rows[] = {
      {"complete with the wrong hash: dropped, fetched again on the next mirror", RandomBytes(300000, 6), {}, {},
       {""}, -300000, "attempt 1 via 127.0.0.1: hash mismatch"},
      {"longer than the object: dropped before the request", content + "0123456789", {}, {""}, {}, -300010, ""},
      {"shorter: resumed with a range", content.substr(0, 120000), {}, {"bytes=120000-"}, {}, 0, ""},
      {"the mirror ignores the range: rewritten from the start", content.substr(0, 1000),
       {.What = Fault::Kind::IgnoreRange}, {"bytes=1000-"}, {}, -1000, ""},
  };
  const Object object = Plain(content);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    Publish(object);
    m_a.SetFault(object.Path, row.faultOnA);
    WriteFile(Part(object.Ref), row.part);
    // A fresh list for each row, since a success changes which mirror is preferred and the next
    // row must start with A again.
    MirrorSet mirrors({UrlA(), UrlB()});
    auto downloader = Downloader(mirrors);
    // The running sum starts at the part's length. In the second row that is 300010, then 300010
    // is withdrawn and 300000 are added.
    ByteLog bytes(static_cast<std::int64_t>(row.part.size()));

    downloader.Fetch(object.Ref, bytes.Callback(), {});
    EXPECT_EQ(ReadFile(Staged(object.Ref)), content);
    EXPECT_FALSE(fs::exists(Part(object.Ref)));
    std::vector<std::string> rangesOnA, rangesOnB;
    for (const auto& r : m_a.Requests()) {
      rangesOnA.push_back(r.Range);
      // The header forbids caches and proxies on the way to recode the body, which would change
      // the bytes that are resumed and hashed.
      EXPECT_EQ(r.CacheControl, "no-transform");
    }
    for (const auto& r : m_b.Requests()) rangesOnB.push_back(r.Range);
    EXPECT_EQ(rangesOnA, row.rangesOnA);
    EXPECT_EQ(rangesOnB, row.rangesOnB);
    const auto counts = bytes.Counts();
    ASSERT_FALSE(counts.empty());
    // With a withdrawal expected, it must be the first count. Otherwise every count must be
    // positive, which shows that the old bytes were kept and only the rest was added.
    if (row.firstCount < 0)
      EXPECT_EQ(counts.front(), row.firstCount);
    else
      for (auto n : counts) EXPECT_GT(n, 0);
    EXPECT_EQ(bytes.Sum(), 300000);
    const auto warnings = Warnings();
    if (row.warning.empty())
      EXPECT_TRUE(warnings.empty());
    else
      EXPECT_EQ(warnings, std::vector<std::string>{"object " + object.Ref.Sha256.substr(0, 12) + " " + row.warning});
  }
}

// One failed attempt on mirror A, then B finishes the object: what the attempt reports, what it leaves
// for the next one, and that the byte count follows the part throughout.
TEST_F(ObjectDownloaderTest, FailedAttemptsReportTheirTextAndLeaveWhatTheNextOneNeeds) {
  // The range that B sees tells what A's attempt left behind. A connection that drops keeps its
  // bytes: 20000 in the part plus 50000 received makes B start at 70000. A hash mismatch or an
  // unsatisfiable range discards the part, so B is asked for the whole object.
  const struct Row {
    const char* name;
    Fault fault;
    std::size_t partBefore;   // bytes of the object already in the part
    std::string aServes;      // what A holds instead of the object, when not empty
    std::string text;
    std::string rangeOnB;
    std::chrono::milliseconds stall = 30s;
  } rows[] = {
      {"closes mid-body", {.What = Fault::Kind::DropAfter, .Bytes = 100000}, 0, "",
       "size mismatch: got 100000, expected 300000", "bytes=100000-"},
      {"closes mid-body of a resumed part", {.What = Fault::Kind::DropAfter, .Bytes = 50000}, 20000, "",
       "size mismatch: got 70000, expected 300000", "bytes=70000-"},
      {"wrong bytes", {.What = Fault::Kind::WrongBytes}, 0, "", "hash mismatch", ""},
      {"failed status", {.What = Fault::Kind::Status, .Status = 404}, 0, "",
       "Response status code does not indicate success: 404", ""},
      // Refused on its declared length before any byte is written: the part is resumed as it was.
      {"declares more than expected", {.What = Fault::Kind::Oversize, .Bytes = 10}, 20000, "",
       "server sent more than expected", "bytes=20000-"},
      {"range beyond the end", {}, 1000, std::string(500, 'x'), "range not satisfiable; restarting", ""},
      {"no answer", {.What = Fault::Kind::StallHeaders, .Delay = 20s}, 0, "", "no answer for 1s", "", 1s},
      {"no data", {.What = Fault::Kind::Slow, .Bytes = 100000, .Delay = 20s}, 0, "", "no data for 1s", "", 1s},
  };
  const Object object = Plain(RandomBytes(300000, 11));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    Publish(object);
    // In the row about the range, A holds only 500 bytes while the request starts at 1000, so A
    // has nothing to send from there.
    if (!row.aServes.empty()) m_a.Put(object.Path, row.aServes);
    Fault fault = row.fault;
    fault.Times = 1;
    m_a.SetFault(object.Path, fault);
    if (row.partBefore > 0) WriteFile(Part(object.Ref), object.Content.substr(0, row.partBefore));
    MirrorSet mirrors({UrlA(), UrlB()});
    // The stall rows pass a limit of 1 s against a mirror delay of 20 s, so the limit ends the
    // attempt long before the mirror would go on.
    auto downloader = Downloader(mirrors, row.stall);
    ByteLog bytes(static_cast<std::int64_t>(row.partBefore));

    downloader.Fetch(object.Ref, bytes.Callback(), {});
    EXPECT_EQ(ReadFile(Staged(object.Ref)), object.Content);
    EXPECT_EQ(Warnings(), std::vector<std::string>{"object " + object.Ref.Sha256.substr(0, 12) +
                                                   " attempt 1 via 127.0.0.1: " + row.text});
    // A fatal check, because the next line reads the first element.
    ASSERT_EQ(m_b.Requests().size(), 1u);
    EXPECT_EQ(m_b.Requests()[0].Range, row.rangeOnB);
    EXPECT_EQ(bytes.Sum(), 300000);
    // The mirror that delivered becomes the preferred one: index 1 is B.
    EXPECT_EQ(mirrors.Preferred(), 1);
  }
}

TEST_F(ObjectDownloaderTest, InvalidCompressedDataRemovesTheOutputAndThePart) {
  const Object object = Brotli(CompressibleText(400000, 12));
  Publish(object);
  // The garbage has exactly the length of the real data, so the size check passes and the failure
  // comes from the decoder.
  m_a.Put(object.Path, std::string(object.Served.size(), '\xff'));
  auto downloader = Downloader(m_mirrors);
  ByteLog bytes;
  std::vector<std::string> seen;
  // What is left after A's attempt, looked at when B is asked.
  auto probe = [&](std::int64_t n) {
    // A negative count marks the moment when the part is withdrawn. The two digits tell whether
    // the part and the temporary file exist just then, so "00" means that both are gone before the
    // caller hears of it.
    if (n < 0) seen.push_back(std::to_string(fs::exists(Part(object.Ref))) + std::to_string(fs::exists(Tmp(object.Ref))));
  };
  auto callback = bytes.Callback();

  downloader.Fetch(object.Ref, [&](std::int64_t n) { callback(n); probe(n); }, {});
  EXPECT_EQ(ReadFile(Staged(object.Ref)), object.Content);
  EXPECT_EQ(seen, std::vector<std::string>{"00"});  // tmp gone before the part is withdrawn
  const auto warnings = Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("attempt 1 via 127.0.0.1: invalid brotli data"), std::string::npos) << warnings[0];
  ASSERT_EQ(m_b.Requests().size(), 1u);
  EXPECT_EQ(m_b.Requests()[0].Range, "");  // downloaded again from the start
  // The sum counts the compressed bytes. A's bytes were added and taken back, so only B's remain.
  EXPECT_EQ(bytes.Sum(), object.Ref.Stored);
  EXPECT_FALSE(fs::exists(Part(object.Ref)));
  EXPECT_FALSE(fs::exists(Tmp(object.Ref)));
}

TEST_F(ObjectDownloaderTest, DecodedSizeAndHashAreChecked) {
  const Object object = Brotli(CompressibleText(400000, 13));
  const struct {
    const char* name;
    std::int64_t size;
    std::string sha;
    std::string text;
  } rows[] = {
      {"larger than the manifest", object.Ref.Size - 1, object.Ref.Sha256, "decoded size exceeds manifest"},
      {"smaller than the manifest", object.Ref.Size + 1, object.Ref.Sha256,
       "decoded size 400000 != 400001"},
      {"other content", object.Ref.Size, orv::tests::Sha256Hex("other"), "hash mismatch"},
  };
  auto downloader = Downloader(m_mirrors);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The reference is altered while the data stay correct, so each row fails in exactly one
    // check. With one byte less in the manifest, the output exceeds the limit; with one more,
    // decoding ends at 400000 instead of 400001.
    ObjectRef ref = object.Ref;
    ref.Size = row.size;
    ref.Sha256 = row.sha;
    WriteFile(Part(ref), object.Served);
    ByteLog bytes(ref.Stored);
    try {
      // Calls a single attempt directly, so the error arrives as thrown, without retries or a
      // wrapping exception. The part is already complete, so the URL is not requested.
      downloader.DownloadOnce(UrlA() + "unused", ref, bytes.Callback(), {});
      ADD_FAILURE() << "no failure";
    } catch (const IoException& e) {
      EXPECT_EQ(std::string(e.what()), row.text);
    }
    EXPECT_FALSE(fs::exists(Part(ref)));
    EXPECT_FALSE(fs::exists(Tmp(ref)));
    EXPECT_FALSE(fs::exists(Staged(ref)));
    // The sum falls from the stored size to zero: data that failed a check must not be resumed, so
    // the part is withdrawn completely.
    EXPECT_EQ(bytes.Sum(), 0);
  }
  EXPECT_EQ(RequestCount(), 0u);
}

TEST_F(ObjectDownloaderTest, TwoFailingMirrorsAreTriedInTurnsFromThePreferredOne) {
  const Object object = Plain(RandomBytes(1000, 14));
  Publish(object);
  m_a.SetFault(object.Path, {.What = Fault::Kind::Status, .Status = 500});
  m_b.SetFault(object.Path, {.What = Fault::Kind::Status, .Status = 503});
  // Makes B the preferred mirror, so the attempts start there although A comes first in the list.
  m_mirrors.Worked(UrlB());
  auto downloader = Downloader(m_mirrors);
  ByteLog bytes;

  // Six attempts over two mirrors make three rounds: the odd ones go to B and the even ones to A.
  const Failure failure = FetchFailure(downloader, object.Ref, bytes);
  EXPECT_EQ(failure.Message, "Could not download a game file after 6 attempts.");
  // The last attempt's failure, on A.
  EXPECT_EQ(ExceptionMessage(failure.Inner), "Response status code does not indicate success: 500");
  const std::string prefix = "object " + object.Ref.Sha256.substr(0, 12) + " attempt ";
  EXPECT_EQ(Warnings(), (std::vector<std::string>{
                            prefix + "1 via localhost: Response status code does not indicate success: 503",
                            prefix + "2 via 127.0.0.1: Response status code does not indicate success: 500",
                            prefix + "3 via localhost: Response status code does not indicate success: 503",
                            prefix + "4 via 127.0.0.1: Response status code does not indicate success: 500",
                            prefix + "5 via localhost: Response status code does not indicate success: 503",
                            prefix + "6 via 127.0.0.1: Response status code does not indicate success: 500",
                        }));
  EXPECT_EQ(m_a.Requests().size(), 3u);
  EXPECT_EQ(m_b.Requests().size(), 3u);
  EXPECT_EQ(m_mirrors.Preferred(), 1);  // nothing worked
  EXPECT_FALSE(fs::exists(Staged(object.Ref)));
}

TEST_F(ObjectDownloaderTest, PauseFollowsAFullRoundAndEndsOnCancellation) {
  const Object object = Plain(RandomBytes(1000, 19));
  Publish(object);
  m_a.SetFault(object.Path, {.What = Fault::Kind::Status, .Status = 500});
  m_b.SetFault(object.Path, {.What = Fault::Kind::Status, .Status = 500});
  // A pause of about 30 s (the cap) after the first round: the fetch waits there until cancelled.
  ObjectDownloader downloader(m_client, m_mirrors, m_staging.Path(), 30s, 1h);
  ByteLog bytes;
  CancellationSource cancel;
  std::thread canceller([&] {
    // Both warnings are written once the first round is over, so the cancellation falls into the
    // pause and not into a request.
    orv::tests::Eventually([&] { return Warnings().size() == 2; });
    std::this_thread::sleep_for(200ms);  // room for a third attempt that must not come
    cancel.Cancel();
  });
  // The check is not fatal, so the thread is joined below even when the wrong exception arrives.
  // Destroying a thread that is still joinable would end the process.
  EXPECT_THROW(downloader.Fetch(object.Ref, bytes.Callback(), cancel.Token()), OperationCanceledException);
  canceller.join();
  EXPECT_EQ(Warnings().size(), 2u);
  EXPECT_EQ(RequestCount(), 2u);
}

TEST_F(ObjectDownloaderTest, EmptyMirrorListFailsWithoutAnAttempt) {
  // With no mirror to ask, there is no request, no warning and no nested failure. The message is
  // the same as after six failed attempts.
  MirrorSet none({});
  auto downloader = Downloader(none);
  const Object object = Plain("content");
  ByteLog bytes;
  const Failure failure = FetchFailure(downloader, object.Ref, bytes);
  EXPECT_EQ(failure.Message, "Could not download a game file after 6 attempts.");
  EXPECT_FALSE(failure.Inner);
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(ObjectDownloaderTest, BackoffDoublesPerRoundWithJitterUpToThirtySeconds) {
  ObjectDownloader downloader(m_client, m_mirrors, m_staging.Path());
  EXPECT_EQ(downloader.StallTimeout(), 30s);
  // The pause is 1000 ms doubled per round, at most 30000, then varied by a quarter either way.
  // Round 4 gives 16000, so 12000 to 20000. Round 5 would give 32000, is cut to 30000 and ranges
  // from 22500 to 37500. The variation comes after the cap, and round 40 must give the same range.
  const struct {
    int round;
    std::int64_t low, high;
  } rows[] = {{0, 750, 1250}, {1, 1500, 2500}, {4, 12000, 20000}, {5, 22500, 37500}, {40, 22500, 37500}};
  for (const auto& row : rows) {
    std::set<std::int64_t> seen;
    // 200 draws should produce many different values; more than 20 is a low bar that a constant
    // pause could not pass.
    for (int i = 0; i < 200; ++i) {
      const auto wait = downloader.Backoff(row.round).count();
      EXPECT_GE(wait, row.low);
      EXPECT_LE(wait, row.high);
      seen.insert(wait);
    }
    EXPECT_GT(seen.size(), 20u) << "round " << row.round << " is not jittered";
  }
}

TEST_F(ObjectDownloaderTest, FullDiskStopsAtOnceAndKeepsThePart) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const Object object = Plain(RandomBytes(300000, 15));
  Publish(object);
  // Writes to /dev/full fail with ENOSPC: the part's writes meet a real full device.
  fs::create_directories(m_staging.Path());
  // The link stands at the part's name, so the download writes through it into the device.
  fs::create_symlink("/dev/full", Part(object.Ref));
  auto downloader = Downloader(m_mirrors);
  ByteLog bytes;
  const Failure failure = FetchFailure(downloader, object.Ref, bytes);
  EXPECT_EQ(failure.Message, "Not enough disk space.");
  EXPECT_TRUE(io::SafeFs::IsDiskFull(failure.Inner));
  // A full disk is not the mirror's doing, so the second mirror is not tried and no failed attempt
  // is logged.
  EXPECT_EQ(RequestCount(), 1u);
  // The part stays, here the link itself, so that a later run could resume it.
  EXPECT_TRUE(fs::is_symlink(Part(object.Ref)));
  EXPECT_TRUE(Warnings().empty());
  // Bytes that could not be written must not be counted as progress.
  EXPECT_EQ(bytes.Sum(), 0);
}

TEST_F(ObjectDownloaderTest, FullDiskWhileDecodingKeepsTheCompletePart) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const Object object = Brotli(CompressibleText(400000, 16));
  // The part is complete, so the run goes straight to decoding, and the link below makes the
  // output fail instead of the download.
  WriteFile(Part(object.Ref), object.Served);
  fs::create_symlink("/dev/full", Tmp(object.Ref));
  auto downloader = Downloader(m_mirrors);
  ByteLog bytes(object.Ref.Stored);
  EXPECT_EQ(FetchFailure(downloader, object.Ref, bytes).Message, "Not enough disk space.");
  EXPECT_EQ(ReadFile(Part(object.Ref)), object.Served);
  // The two conditions differ: exists follows a link to its target, while is_symlink sees the link
  // itself. Both must be false, so the next run can write a real file at that name.
  EXPECT_FALSE(fs::exists(Tmp(object.Ref)) || fs::is_symlink(Tmp(object.Ref)));
  // The sum is unchanged because the part was kept: its bytes are still good and only the output
  // lacked room.
  EXPECT_EQ(bytes.Sum(), object.Ref.Stored);
  EXPECT_EQ(RequestCount(), 0u);

  // The next run decodes the part it kept.
  downloader.Fetch(object.Ref, bytes.Callback(), {});
  EXPECT_EQ(ReadFile(Staged(object.Ref)), object.Content);
}

TEST_F(ObjectDownloaderTest, BatchStartsWithTheLargestAndCountsEveryByte) {
  std::vector<Object> objects;
  // The sizes are out of order on purpose, so starting with the largest must be the downloader's
  // own choice. Each size also seeds its content, which makes the objects differ.
  for (unsigned size : {3000u, 90000u, 1000u, 250000u, 40000u}) objects.push_back(Plain(RandomBytes(size, size)));
  objects.push_back(Brotli(CompressibleText(500000, 17)));  // stored smaller than it decodes
  for (const auto& o : objects) {
    Publish(o);
    // Holding the requests at A freezes the batch, so the test can look at which objects were
    // started first.
    m_a.SetFault(o.Path, {.What = Fault::Kind::Hold});
  }
  std::vector<ObjectRef> refs;
  for (const auto& o : objects) refs.push_back(o.Ref);
  std::vector<ObjectRef> bySize = refs;
  // Ordered by the bytes to download, not by the decoded size, which matters for the compressed
  // object.
  std::stable_sort(bySize.begin(), bySize.end(), [](auto& x, auto& y) { return x.Stored > y.Stored; });

  auto downloader = Downloader(m_mirrors);
  ByteLog bytes;
  std::mutex lock;
  std::vector<ObjectRef> done;
  std::thread batch([&] {
    downloader.FetchAll(refs, bytes.Callback(), [&](const ObjectRef& r) {
      // The callback may come from several worker threads, so the list needs a lock.
      std::lock_guard guard(lock);
      done.push_back(r);
    }, {});
  });
  // Four at once: the four largest are held by the mirror, and nothing else starts meanwhile.
  ASSERT_TRUE(orv::tests::Eventually([&] { return m_a.Held().size() == 4; }));
  // Leaves time for a fifth request to arrive; the count is then checked a second time.
  std::this_thread::sleep_for(100ms);
  auto held = m_a.Held();
  ASSERT_EQ(held.size(), 4u);
  // Compared as sets, because four parallel requests can reach the mirror in any order.
  std::set<std::string> first(held.begin(), held.end());
  std::set<std::string> largest;
  for (int i = 0; i < 4; ++i)
    largest.insert("/" + protocol::ObjectKeys::For(bySize[i].Sha256, bySize[i].Enc));
  EXPECT_EQ(first, largest);
  m_a.Release();
  batch.join();

  // The mirror's list keeps requests that were released, so by now all six objects appear in it.
  EXPECT_EQ(m_a.Held().size(), 6u);
  std::int64_t stored = 0;
  for (const auto& o : objects) {
    EXPECT_EQ(ReadFile(Staged(o.Ref)), o.Content);
    stored += o.Ref.Stored;
  }
  EXPECT_EQ(bytes.Sum(), stored);
  std::set<std::string> doneHashes, allHashes;
  for (const auto& r : done) doneHashes.insert(r.Sha256);
  for (const auto& r : refs) allHashes.insert(r.Sha256);
  // The list must have six entries and the set must hold all the hashes; together they show that
  // each object was reported exactly once.
  EXPECT_EQ(done.size(), 6u);
  EXPECT_EQ(doneHashes, allHashes);
}

// The file-system steps of a batch, in order, with the objects reported done among them.
struct StepLog {
  // Guards the steps while workers add to them.
  std::mutex Lock;
  std::vector<std::pair<std::string, fs::path>> Steps;

  void Add(std::string step, fs::path path) {
    std::lock_guard guard(Lock);
    Steps.emplace_back(std::move(step), std::move(path));
  }
  // The index of the first (or last) such step, -1 when there is none.
  long Find(const std::string& step, const fs::path& path, bool last = false) {
    // Takes no lock, so it is meant for the time after the batch has returned. Without "last" the
    // loop stops at the first match; with it the loop runs on, and comparing both results tells
    // whether a step happened once.
    long found = -1;
    for (std::size_t i = 0; i < Steps.size(); ++i)
      if (Steps[i].first == step && Steps[i].second == path) {
        found = static_cast<long>(i);
        if (!last) break;
      }
    return found;
  }
};

TEST_F(ObjectDownloaderTest, BatchFlushesEveryObjectBeforeItIsStagedAndTheFolderOnceAfter) {
  // Small and large (beyond 256 KiB), plain and brotli.
  const std::vector<Object> objects = {Plain(RandomBytes(3000, 30)), Plain(RandomBytes(400000, 31)),
                                       Brotli(CompressibleText(60000, 32)), Brotli(CompressibleText(700000, 33))};
  for (const auto& o : objects) Publish(o);
  std::vector<ObjectRef> refs;
  for (const auto& o : objects) refs.push_back(o.Ref);

  StepLog log;
  orv::tests::SafeFsSeam seam;
  seam.Fail([&](std::string_view step, const fs::path& path) { log.Add(std::string(step), path); });
  auto downloader = Downloader(m_mirrors);
  ByteLog bytes;
  // Reports go into the same log as the file steps, so their positions can be compared directly.
  downloader.FetchAll(refs, bytes.Callback(), [&](const ObjectRef& r) { log.Add("done", Staged(r)); }, {});

  const long folderFlush = log.Find("sync folder", m_staging.Path(), true);
  ASSERT_GE(folderFlush, 0);
  // Both start at the far end, -1 and one past the last step, so the first object replaces them.
  long lastFlush = -1, firstRename = static_cast<long>(log.Steps.size());
  for (const auto& o : objects) {
    SCOPED_TRACE(o.Ref.Enc + " " + std::to_string(o.Ref.Size));
    EXPECT_EQ(ReadFile(Staged(o.Ref)), o.Content);
    EXPECT_FALSE(fs::exists(Part(o.Ref)) || fs::exists(Tmp(o.Ref)));
    // The file that gets the staged name differs: the decoded output for a brotli object, the part
    // itself for a plain one.
    const fs::path file = o.Ref.IsBrotli() ? Tmp(o.Ref) : Part(o.Ref);
    const long flush = log.Find("flush", file), rename = log.Find("rename", file), done = log.Find("done", Staged(o.Ref));
    ASSERT_GE(flush, 0);
    EXPECT_EQ(log.Find("flush", file, true), flush);  // once
    // For each object the order is flush, rename, sync of the folder, then the report. A caller
    // told "done" can therefore rely on both the content and the name surviving a crash.
    EXPECT_LT(flush, rename);
    EXPECT_LT(rename, folderFlush);
    EXPECT_GT(done, folderFlush);
    if (o.Ref.IsBrotli()) {
      // Removing the part before the rename would leave a moment in which a crash loses the
      // compressed data although nothing is staged yet.
      EXPECT_GT(log.Find("unlink", Part(o.Ref)), rename);  // the part goes once it is staged
    }
    lastFlush = std::max(lastFlush, flush);
    firstRename = std::min(firstRename, rename);
  }
  // No staged name is given while a flush is still to come, and the staging folder is flushed once.
  EXPECT_LT(lastFlush, firstRename);
  long folderFlushes = 0;
  // Each comparison adds 1 or 0, so this counts the flushes of the staging folder alone.
  for (const auto& [step, path] : log.Steps) folderFlushes += step == "sync folder" && path == m_staging.Path();
  EXPECT_EQ(folderFlushes, 1);
  EXPECT_EQ(bytes.Sum(), refs[0].Stored + refs[1].Stored + refs[2].Stored + refs[3].Stored);
}

TEST_F(ObjectDownloaderTest, AFailedFlushEndsTheBatchAndOnlyFlushedObjectsAreStaged) {
  // The object whose flush fails (the largest, a brotli one, a small plain one), with an I/O error or
  // a full disk.
  struct Row {
    // An index into the list of objects below.
    std::size_t Failing;
    int Error;
    std::string Message;
  };
  const std::vector<Object> objects = {Plain(RandomBytes(600000, 40)), Plain(RandomBytes(5000, 41)),
                                       Brotli(CompressibleText(20000, 42)), Plain(RandomBytes(4000, 43)),
                                       Plain(RandomBytes(3000, 44))};
  for (const auto& o : objects) Publish(o);
  std::vector<ObjectRef> refs;
  for (const auto& o : objects) refs.push_back(o.Ref);
  // Index 0 is the largest object, 2 the brotli one and 3 a small plain one. For a full disk the
  // message is the downloader's own; for an I/O error it contains the system's text.
  for (const Row& row : {Row{0, EIO, "Input/output error"}, Row{2, EIO, "Input/output error"},
                         Row{0, ENOSPC, "Not enough disk space."}, Row{3, ENOSPC, "Not enough disk space."}}) {
    SCOPED_TRACE("object " + std::to_string(row.Failing) + ", errno " + std::to_string(row.Error));
    Fresh();
    const Object& failing = objects[row.Failing];
    const fs::path failingFile = failing.Ref.IsBrotli() ? Tmp(failing.Ref) : Part(failing.Ref);
    orv::tests::SafeFsSeam seam;
    seam.Fail([&](std::string_view step, const fs::path& path) {
      // The flush fails whenever this file is flushed, so trying again cannot succeed within the
      // batch.
      if (step == "flush" && path == failingFile) throw std::system_error(row.Error, std::generic_category(), "flush");
    });
    auto downloader = Downloader(m_mirrors);
    ByteLog bytes;
    std::mutex lock;
    std::set<std::string> done;
    std::string message;
    try {
      downloader.FetchAll(refs, bytes.Callback(), [&](const ObjectRef& r) {
        std::lock_guard guard(lock);
        done.insert(r.Sha256);
      }, {});
    } catch (const std::exception& e) {
      message = e.what();
    }
    // If nothing was thrown the message is empty and the search fails, so a batch that wrongly
    // succeeds is noticed here.
    EXPECT_NE(message.find(row.Message), std::string::npos) << message;
    // The failing object is not staged, its verified file stays for the next run; whatever is
    // staged is complete and was reported.
    EXPECT_FALSE(fs::exists(Staged(failing.Ref)));
    // The kept file holds the decoded content in both cases: a brotli object's output had been
    // written completely before its flush failed.
    EXPECT_EQ(ReadFile(failingFile), failing.Content);
    std::set<std::string> staged;
    for (const auto& o : objects)
      if (fs::exists(Staged(o.Ref))) {
        staged.insert(o.Ref.Sha256);
        EXPECT_EQ(ReadFile(Staged(o.Ref)), o.Content);
      }
    // How many of the other objects got staged is left open, but the reports must match the folder
    // exactly.
    EXPECT_EQ(done, staged);
    // The next run stages the kept file without downloading it again.
    seam.Fail({});
    m_a.ClearRequests();
    m_b.ClearRequests();
    // A null callback is accepted where the caller needs no reports.
    downloader.FetchAll(refs, bytes.Callback(), nullptr, {});
    for (const auto& o : objects) EXPECT_EQ(ReadFile(Staged(o.Ref)), o.Content);
    // A plain object's kept part is complete, so it is staged without a request. For the brotli
    // object only the final content is checked.
    if (!failing.Ref.IsBrotli()) {
      EXPECT_TRUE(m_a.RequestsFor(failing.Path).empty());
    }
  }
}

TEST_F(ObjectDownloaderTest, FirstFailureOfABatchCancelsTheRest) {
  std::vector<Object> objects;
  for (unsigned size : {50000u, 40000u, 30000u, 20000u, 10000u, 5000u}) objects.push_back(Plain(RandomBytes(size, size)));
  for (const auto& o : objects) {
    Publish(o);
    m_a.SetFault(o.Path, {.What = Fault::Kind::Hold});
  }
  // The largest is damaged on A and missing on B; it fails once it is let go, while the next three
  // are still held.
  m_a.Put(objects[0].Path, RandomBytes(50000, 1));
  // One mirror sends wrong bytes and the other answers 404, so this object cannot succeed on
  // either and uses up its six attempts.
  m_b.SetFault(objects[0].Path, {.What = Fault::Kind::Status, .Status = 404});
  std::vector<ObjectRef> refs;
  // The references are passed smallest first, so the largest starts first only if the batch sorts
  // them.
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) refs.push_back(it->Ref);

  auto downloader = Downloader(m_mirrors);
  ByteLog bytes;
  std::atomic<int> done{0};
  std::thread releaser([&] {
    // Waiting for four held requests makes sure that three other downloads are under way when the
    // largest is let go and fails.
    orv::tests::Eventually([&] { return m_a.Held().size() == 4; });
    m_a.Release(objects[0].Path);
  });
  try {
    downloader.FetchAll(refs, bytes.Callback(), [&](const ObjectRef&) { ++done; }, {});
    ADD_FAILURE() << "no failure";
  } catch (const update::UpdateException& e) {
    EXPECT_STREQ(e.what(), "Could not download a game file after 6 attempts.");
  }
  releaser.join();
  EXPECT_EQ(done.load(), 0);
  auto held = m_a.Held();
  // The failing object is asked for on A more than once, so all its entries are removed before the
  // rest is compared.
  held.erase(std::remove(held.begin(), held.end(), objects[0].Path), held.end());
  EXPECT_EQ(std::set<std::string>(held.begin(), held.end()),
            (std::set<std::string>{objects[1].Path, objects[2].Path, objects[3].Path}));
  EXPECT_EQ(held.size(), 3u);
  // The two smallest were still waiting for a free place when the batch failed, and must not be
  // started afterwards.
  for (int i = 4; i < 6; ++i) EXPECT_TRUE(m_a.RequestsFor(objects[i].Path).empty()) << i;
  EXPECT_EQ(m_b.Requests().size(), 3u);  // only the failing object reached B
  EXPECT_EQ(bytes.Sum(), 0);             // its damaged parts were withdrawn
}

TEST_F(ObjectDownloaderTest, CallersCancellationEndsTheFetchWithoutRetrying) {
  const Object object = Plain(RandomBytes(1000, 18));
  Publish(object);
  m_a.SetFault(object.Path, {.What = Fault::Kind::Hold});
  auto downloader = Downloader(m_mirrors);
  ByteLog bytes;
  CancellationSource cancel;
  std::thread canceller([&] {
    // The cancellation comes only once the request has arrived at the mirror, so it has to
    // interrupt a transfer that is waiting for data.
    orv::tests::Eventually([&] { return m_a.Held().size() == 1; });
    cancel.Cancel();
  });
  EXPECT_THROW(downloader.Fetch(object.Ref, bytes.Callback(), cancel.Token()), OperationCanceledException);
  canceller.join();
  // A cancellation is not a failed attempt: it is neither logged nor followed by a request to the
  // other mirror.
  EXPECT_TRUE(Warnings().empty());
  EXPECT_TRUE(m_b.Requests().empty());
}

TEST_F(ObjectDownloaderTest, StagingFilesAndRefusedHashes) {
  auto downloader = Downloader(m_mirrors);
  const Object object = Plain("abc");
  // The folder is removed so that the first listing meets a missing one, which must give an empty
  // result and not an error.
  fs::remove_all(m_staging.Path());
  EXPECT_TRUE(downloader.StagingFiles().empty());  // no folder yet
  WriteFile(Part(object.Ref), "ab");
  WriteFile(m_staging.Path() / std::string(64, 'e'), "staged");
  // The listing maps each file name to its size, parts and staged files alike: "ab" has 2 bytes
  // and "staged" has 6.
  EXPECT_EQ(downloader.StagingFiles(), (std::unordered_map<std::string, std::int64_t>{
                                           {object.Ref.Sha256 + ".part", 2}, {std::string(64, 'e'), 6}}));
  EXPECT_EQ(downloader.StagedPath(object.Ref.Sha256), m_staging.Path() / object.Ref.Sha256);

  ByteLog bytes;
  // The hash becomes a file name in the staging folder, so its form is checked before it is used:
  // a path, capital letters and a length of 63 are all refused, and no request is made.
  for (std::string bad : {std::string("../../escape"), std::string(64, 'A'), std::string(63, 'a')}) {
    ObjectRef ref = object.Ref;
    ref.Sha256 = bad;
    EXPECT_THROW(downloader.Fetch(ref, bytes.Callback(), {}), ArgumentException) << bad;
  }
  EXPECT_EQ(RequestCount(), 0u);
}
