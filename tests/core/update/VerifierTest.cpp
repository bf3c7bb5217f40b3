#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "core/Errors.h"
#include "core/Time.h"
#include "core/update/Verifier.h"
#include "tests/support/ChannelBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::update;
using orv::tests::TempDir;
using orv::tests::WriteFile;
namespace fs = std::filesystem;

namespace {

protocol::ManifestFile Entry(const std::string& path, const std::string& content) {
  protocol::ManifestFile f;
  f.Path = path;
  f.Size = static_cast<std::int64_t>(content.size());
  f.Sha256 = orv::tests::Sha256Hex(content);
  f.Stored = f.Size;
  return f;
}

protocol::FileStamp StampOf(const fs::path& file, const std::string& sha) {
  return {static_cast<std::int64_t>(fs::file_size(file)), Time::ToUtcTicks(fs::last_write_time(file)), sha};
}

std::vector<std::string> Paths(const std::vector<protocol::ManifestFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(*f.Path);
  return out;
}

struct Calls {
  std::mutex m;
  std::vector<std::pair<std::int64_t, std::int64_t>> seen;
  Verifier::Progress Callback() {
    return [this](std::int64_t d, std::int64_t t) {
      std::lock_guard l(m);
      seen.emplace_back(d, t);
    };
  }
};

class VerifierTest : public ::testing::Test {
 protected:
  fs::path Game() const { return m_dir / "Game"; }
  TempDir m_dir;
};

}  // namespace

TEST_F(VerifierTest, EmptyManifestGivesOneProgressCall) {
  Calls calls;
  auto r = Verifier::Run(Game(), protocol::Manifest{}, protocol::InstallState{}, VerifyMode::Fast, calls.Callback(), {});
  EXPECT_TRUE(r.Missing.empty());
  EXPECT_TRUE(r.Good.empty());
  EXPECT_EQ(r.BytesHashed, 0);
  ASSERT_EQ(calls.seen.size(), 1u);
  EXPECT_EQ(calls.seen[0], std::make_pair(std::int64_t{0}, std::int64_t{0}));
}

TEST_F(VerifierTest, MissingWrongSizeWrongHashAndIntact) {
  protocol::Manifest m;
  m.Files = std::vector{Entry("b/intact.bin", "intact"), Entry("absent.bin", "x"), Entry("short.bin", "longer text"),
                        Entry("Damaged.bin", "good"), Entry("dir.bin", "d")};
  WriteFile(Game() / "b/intact.bin", "intact");
  WriteFile(Game() / "short.bin", "short");
  WriteFile(Game() / "Damaged.bin", "baad");
  fs::create_directories(Game() / "dir.bin");  // a folder is no file
  Calls calls;
  auto r = Verifier::Run(Game(), m, {}, VerifyMode::Full, calls.Callback(), {});
  EXPECT_EQ(Paths(r.Missing), (std::vector<std::string>{"Damaged.bin", "absent.bin", "dir.bin", "short.bin"}));
  ASSERT_EQ(r.Good.size(), 1u);
  EXPECT_EQ(r.Good.at("B/INTACT.BIN"), StampOf(Game() / "b/intact.bin", *(*m.Files)[0].Sha256));
  EXPECT_EQ(r.BytesHashed, 6 + 4);  // only the right-sized files were hashed
  EXPECT_EQ(calls.seen.front(), std::make_pair(std::int64_t{0}, std::int64_t{10}));
}

TEST_F(VerifierTest, FastModeTrustsMatchingStampsOnly) {
  protocol::Manifest m;
  m.Files = std::vector{Entry("trusted.bin", "aaaa"), Entry("touched.bin", "bbbb"), Entry("other.bin", "cccc")};
  WriteFile(Game() / "trusted.bin", "aaaa");
  WriteFile(Game() / "touched.bin", "bbbb");
  WriteFile(Game() / "other.bin", "cccc");
  protocol::InstallState state;
  auto trusted = StampOf(Game() / "trusted.bin", *(*m.Files)[0].Sha256);
  for (auto& c : *trusted.Sha256) c = static_cast<char>(std::toupper(c));  // the hash compares ignoring case
  (*state.Files)["TRUSTED.bin"] = trusted;
  auto touched = StampOf(Game() / "touched.bin", *(*m.Files)[1].Sha256);
  touched.MtimeTicks += 1;
  (*state.Files)["touched.bin"] = touched;

  auto fast = Verifier::Run(Game(), m, state, VerifyMode::Fast, nullptr, {});
  EXPECT_TRUE(fast.Missing.empty());
  EXPECT_EQ(fast.Good.at("trusted.bin"), trusted);  // the existing stamp, as stored
  EXPECT_EQ(fast.Good.at("touched.bin").MtimeTicks, touched.MtimeTicks - 1);  // re-hashed, new stamp
  EXPECT_EQ(fast.BytesHashed, 8);

  auto full = Verifier::Run(Game(), m, state, VerifyMode::Full, nullptr, {});
  EXPECT_EQ(full.BytesHashed, 12);
  EXPECT_EQ(*full.Good.at("trusted.bin").Sha256, *(*m.Files)[0].Sha256);
}

TEST_F(VerifierTest, PathsDifferingInCaseShareOneGoodEntry) {
  protocol::Manifest m;
  m.Files = std::vector{Entry("Data/a.bin", "same"), Entry("data/A.bin", "same")};
  WriteFile(Game() / "Data/a.bin", "same");
  WriteFile(Game() / "data/A.bin", "same");
  auto r = Verifier::Run(Game(), m, {}, VerifyMode::Full, nullptr, {});
  EXPECT_TRUE(r.Missing.empty());
  EXPECT_EQ(r.Good.size(), 1u);
}

TEST_F(VerifierTest, IllegalPathEndsTheRun) {
  protocol::Manifest m;
  m.Files = std::vector{Entry("../escape.bin", "x")};
  EXPECT_THROW(Verifier::Run(Game(), m, {}, VerifyMode::Full, nullptr, {}), InvalidDataException);
}

TEST_F(VerifierTest, ProgressCountsEveryHashedByteAndCancellationEnds) {
  protocol::Manifest m;
  std::vector<protocol::ManifestFile> files;
  for (int i = 0; i < 8; ++i) {
    std::string content(300'000 + i, static_cast<char>('a' + i));
    files.push_back(Entry("f" + std::to_string(i), content));
    WriteFile(Game() / ("f" + std::to_string(i)), content);
  }
  m.Files = files;
  Calls calls;
  auto r = Verifier::Run(Game(), m, {}, VerifyMode::Full, calls.Callback(), {});
  std::int64_t max = 0;
  for (auto [d, t] : calls.seen) {
    EXPECT_EQ(t, r.BytesHashed);
    max = std::max(max, d);
  }
  EXPECT_EQ(max, r.BytesHashed);

  CancellationSource cancelled;
  cancelled.Cancel();
  EXPECT_THROW(Verifier::Run(Game(), m, {}, VerifyMode::Full, nullptr, cancelled.Token()), OperationCanceledException);
}

TEST(VerifierDegree, HalfTheProcessorsBetweenOneAndFour) {
  const std::pair<unsigned, int> rows[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {8, 4}, {9, 4}, {64, 4}};
  for (const auto& [processors, degree] : rows) EXPECT_EQ(Verifier::HashingDegree(processors), degree) << processors;
}

// A file that cannot be read is missing, with a WARN line, and the run goes on; an access-denied error
// ends the run. The failures are injected where the hash reports its bytes (the machine runs the
// tests as root, so no permission refuses a read), or made real by removing the file once the files
// to hash are fixed.
TEST_F(VerifierTest, UnreadableFileIsMissingButAccessDeniedEndsTheRun) {
  protocol::Manifest m;
  m.Files = std::vector{Entry("a.bin", "alpha"), Entry("b.bin", "bravo")};
  const struct Row {
    const char* name;
    std::function<void(std::int64_t done)> onProgress;  // runs once, at the first call of its kind
    bool atStart;                                       // at the (0, total) call, else at the first bytes
    std::string warning;                                // for b.bin, when it ends up missing
    bool ends = false;
  } rows[] = {
      {"vanished once listed", [&](std::int64_t) { fs::remove(Game() / "b.bin"); }, true, "verify: cannot read b.bin: "},
      {"read error", [](std::int64_t) { throw IoException(IoErrorKind::Other, "read error"); }, false, "read error"},
      {"access denied", [](std::int64_t) { throw IoException(IoErrorKind::AccessDenied, "denied"); }, false, "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir logs;
    orv::tests::LogCapture log{logs.Path()};
    WriteFile(Game() / "a.bin", "alpha");
    WriteFile(Game() / "b.bin", "bravo");
    std::atomic<bool> fired{false};
    auto progress = [&](std::int64_t done, std::int64_t) {
      if ((done == 0) == row.atStart && !fired.exchange(true)) row.onProgress(done);
    };
    if (row.ends) {
      EXPECT_THROW(Verifier::Run(Game(), m, {}, VerifyMode::Full, progress, {}), IoException);
      continue;
    }
    auto r = Verifier::Run(Game(), m, {}, VerifyMode::Full, progress, {});
    ASSERT_EQ(r.Missing.size(), 1u);
    EXPECT_EQ(r.Good.size(), 1u);
    const std::string text = log.Text();
    EXPECT_NE(text.find("WARN  verify: cannot read " + *r.Missing[0].Path + ": "), std::string::npos) << text;
    EXPECT_NE(text.find(row.warning), std::string::npos) << text;
  }
}

// Fast mode finds every recorded stamp whatever the order of the listings: letters of both cases,
// the characters between the two cases, paths that begin other paths, more listings than a small
// sort handles, a path listed twice and two paths that differ only in case. Of the latter the first
// trusted listing gives the key; a listing hashed again comes after every trusted one.
TEST_F(VerifierTest, FastModeFindsEveryStampInAnyListingOrder) {
  std::vector<std::string> paths = {"z.bin",   "a_b.bin", "A[b.bin", "Data/X.bin", "a`b.bin", "aB.bin", "ab",
                                    "abc/x.bin", "ABC/Y.bin", "abd.bin", "data/x.bin", "Z0.bin", "_x.bin", "~x.bin"};
  for (int i = 29; i >= 0; --i) paths.push_back((i % 2 ? "Lvl/d" : "lvl/D") + std::to_string(i % 3) + "/F" + std::to_string(i));
  paths.push_back("ab");  // listed again: one file

  const struct Row {
    const char* name;
    bool touchFirst;  // "Data/X.bin" no longer matches its stamp and is hashed again
    std::string key;  // of the two paths differing in case
    std::int64_t hashed;
  } rows[] = {{"both trusted", false, "Data/X.bin", 0}, {"the first hashed again", true, "data/x.bin", 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(Game());
    protocol::Manifest m;
    m.Files.emplace();
    for (const auto& path : paths) {
      m.Files->push_back(Entry(path, "same"));
      WriteFile(Game() / path, "same");
    }
    const auto when = fs::last_write_time(Game() / "Data/X.bin");
    fs::last_write_time(Game() / "data/x.bin", when);
    protocol::InstallState state;
    state.Files = Verifier::Run(Game(), m, {}, VerifyMode::Full, nullptr, {}).Good;
    if (row.touchFirst) fs::last_write_time(Game() / "Data/X.bin", when + std::chrono::seconds(1));

    const auto r = Verifier::Run(Game(), m, state, VerifyMode::Fast, nullptr, {});
    EXPECT_TRUE(r.Missing.empty());
    EXPECT_EQ(r.BytesHashed, row.hashed);
    EXPECT_EQ(r.Good.size(), paths.size() - 2);
    for (const auto& path : paths) {
      const auto it = r.Good.find(path);
      ASSERT_NE(it, r.Good.end()) << path;
      if (path != "Data/X.bin" && path != "data/x.bin") {
        EXPECT_EQ(it->second, state.Files->at(path)) << path;
      }
    }
    EXPECT_EQ(r.Good.find("DATA/X.BIN")->first, row.key);
    EXPECT_EQ(r.Good.find("DATA/X.BIN")->second, StampOf(Game() / row.key, *(*m.Files)[0].Sha256));
  }
}

// The error is that of the first illegal path as listed, wherever it sorts.
TEST_F(VerifierTest, FirstIllegalPathAsListedEndsTheRun) {
  const struct Row {
    std::vector<std::string> paths;
    std::string error;
  } rows[] = {
      {{"ok.bin", "z/../x", "A/./b"}, "'z/../x'"},
      {{"b/c:d", "a/ ", "B/../a"}, "'b/c:d'"},
      {{"ok.bin", "ok.bin", "zz/", "/abs"}, "'zz/'"},
  };
  for (const Row& row : rows) {
    protocol::Manifest m;
    m.Files.emplace();
    for (const auto& path : row.paths) m.Files->push_back(Entry(path, "x"));
    WriteFile(Game() / "ok.bin", "x");
    try {
      Verifier::Run(Game(), m, {}, VerifyMode::Fast, nullptr, {});
      ADD_FAILURE() << row.error;
    } catch (const InvalidDataException& e) {
      EXPECT_NE(std::string(e.what()).find(row.error), std::string::npos) << e.what();
    }
  }
}

// Large manifests are checked in stretches on several threads: every file keeps its verdict, and the
// listings of one path that differ in case stay one key where a stretch would end (the names sort in
// manifest order, so they sit at 2,047 to 2,050).
TEST_F(VerifierTest, ManyFilesGiveTheSameResultAsFew) {
  auto name = [](int i) {
    std::string digits = std::to_string(i);
    return std::string(i < 3000 ? "a" : "b") + "/f" + std::string(5 - digits.size(), '0') + digits + ".bin";
  };
  protocol::Manifest m;
  m.Files.emplace();
  for (int i = 0; i < 6000; ++i) {
    m.Files->push_back(Entry(name(i), "x"));
    WriteFile(Game() / name(i), "x");
  }
  for (const char* path : {"A/F02047.BIN", "a/F02047.bin", "A/f02047.bin"}) m.Files->push_back(Entry(path, "x"));
  protocol::InstallState state;
  state.Files = Verifier::Run(Game(), m, {}, VerifyMode::Full, nullptr, {}).Good;
  ASSERT_EQ(state.Files->size(), 6000u);
  EXPECT_EQ(state.Files->find("A/F02047.BIN")->first, "a/f02047.bin");  // the first listing's spelling

  fs::remove(Game() / name(4500));          // missing
  WriteFile(Game() / name(1000), "y");      // damaged, same size
  const auto touched = fs::last_write_time(Game() / name(5600));
  fs::last_write_time(Game() / name(5600), touched + std::chrono::seconds(1));  // hashed again, intact
  const auto r = Verifier::Run(Game(), m, state, VerifyMode::Fast, nullptr, {});
  // The other spellings name no file on a file system that tells case apart.
  EXPECT_EQ(Paths(r.Missing), (std::vector<std::string>{"A/F02047.BIN", "A/f02047.bin", "a/F02047.bin", name(1000),
                                                         name(4500)}));
  EXPECT_EQ(r.BytesHashed, 2);
  ASSERT_EQ(r.Good.size(), 5998u);
  EXPECT_EQ(r.Good.find("A/F02047.BIN")->first, "a/f02047.bin");
  EXPECT_EQ(r.Good.at(name(5600)), StampOf(Game() / name(5600), *(*m.Files)[0].Sha256));
  for (const auto& [path, stamp] : r.Good) {
    if (path != name(5600)) {
      EXPECT_EQ(stamp, state.Files->at(path)) << path;
    }
  }
}
