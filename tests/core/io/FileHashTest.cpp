/*
 * Checks the SHA-256 of files against known digests, and the chunk callback, cancellation and
 * failures that go with reading them. The fixture's Hash writes its content to one file,
 * overwriting the last, and hashes it from disk, optionally noting the size of each chunk.
 * Sha256Hasher, fed directly from memory, serves as the second way to the same digest, both for
 * uneven pieces and for the expected values of the parallel test.
 */
#include "core/io/FileHash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Cancellation.h"
#include "core/Errors.h"
#include "core/ParallelFor.h"
#include "core/io/Sha256Hasher.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
namespace FileHash = orv::launcher::core::io::FileHash;
using orv::tests::TempDir;
using orv::tests::WriteFile;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t MiB = 1048576;

// 2.5 MiB of the bytes i % 251, whose digest was taken with an independent SHA-256 implementation.
std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}
const char* const PatternDigest = "35aeff7e048974ee23c365c8faf6bcb868ca0529c69309a00f6cde98bfbf89ce";

class FileHashTest : public ::testing::Test {
 protected:
  std::string Hash(const std::string& content, std::vector<std::int64_t>* chunks = nullptr) {
    WriteFile(m_dir / "f.bin", content);
    // Without a chunk list the callback stays empty, so these calls also show that Sha256 accepts
    // an empty one.
    FileHash::ByteCallback onBytes;
    if (chunks) onBytes = [chunks](std::int64_t n) { chunks->push_back(n); };
    return FileHash::Sha256(m_dir / "f.bin", onBytes, {});
  }
  TempDir m_dir;
};

}  // namespace

TEST_F(FileHashTest, KnownDigests) {
  EXPECT_EQ(Hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Hash(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(Hash(Pattern(static_cast<std::size_t>(5 * MiB / 2))), PatternDigest);

  io::Sha256Hasher hasher;  // the same digest fed in uneven pieces, and a second use after finishing
  std::string pattern = Pattern(static_cast<std::size_t>(5 * MiB / 2));
  // The steps are 1, 4, 13, 40 and so on, starting at offsets 0, 1, 5 and 18, so the pieces do not
  // line up with the hash's 64-byte blocks. The std::min trims the last piece to what is left.
  for (std::size_t at = 0, step = 1; at < pattern.size(); at += step, step = step * 3 + 1)
    hasher.Append(pattern.data() + at, std::min(step, pattern.size() - at));
  EXPECT_EQ(hasher.FinishHex(), PatternDigest);
  hasher.Append("abc", 3);
  EXPECT_EQ(hasher.FinishHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(FileHashTest, CallbackGetsEachChunkOfAtMostOneMiB) {
  struct Case {
    std::int64_t size;
    std::vector<std::int64_t> chunks;
  };
  const Case cases[] = {
      {0, {}},
      {1, {1}},
      {MiB, {MiB}},
      {MiB + 1, {MiB, 1}},
      {5 * MiB / 2, {MiB, MiB, MiB / 2}},
  };
  // For example 5 * MiB / 2 is 2621440 bytes: two chunks of 1048576 and a last one of 524288. A
  // file of exactly one MiB must not be followed by an empty chunk.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<std::int64_t> chunks;
    Hash(Pattern(static_cast<std::size_t>(c.size)), &chunks);
    EXPECT_EQ(chunks, c.chunks);
  }
}

TEST_F(FileHashTest, CancellationEndsTheHash) {
  WriteFile(m_dir / "f.bin", Pattern(static_cast<std::size_t>(3 * MiB)));
  CancellationSource before;
  before.Cancel();
  int calls = 0;
  EXPECT_THROW(FileHash::Sha256(m_dir / "f.bin", [&](std::int64_t) { ++calls; }, before.Token()),
               OperationCanceledException);
  EXPECT_EQ(calls, 0);

  CancellationSource during;
  // Cancelling inside the first callback must stop the hash before the second chunk is reported;
  // left alone, this 3 MiB file would give three calls.
  EXPECT_THROW(FileHash::Sha256(m_dir / "f.bin", [&](std::int64_t) { ++calls, during.Cancel(); }, during.Token()),
               OperationCanceledException);
  EXPECT_EQ(calls, 1);
}

TEST_F(FileHashTest, FailuresReachTheCaller) {
  WriteFile(m_dir / "f.bin", "abc");
  EXPECT_THROW(FileHash::Sha256(m_dir / "f.bin", [](std::int64_t) { throw InvalidDataException("from callback"); }, {}),
               InvalidDataException);
  try {
    FileHash::Sha256(m_dir / "absent.bin", nullptr, {});
    FAIL() << "no error";
  } catch (const IoException& e) {
    EXPECT_EQ(e.Kind(), IoErrorKind::FileNotFound);
  }
  EXPECT_THROW(FileHash::Sha256(m_dir.Path(), nullptr, {}), IoException);  // a folder reads as EISDIR
}

TEST_F(FileHashTest, ParallelHashesShareBuffersSafely) {
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    // Length and ending differ for each file, so a buffer mixed up between threads would change a
    // digest.
    std::string content = Pattern(static_cast<std::size_t>(MiB + i * 1000)) + std::to_string(i);
    WriteFile(m_dir / std::to_string(i), content);
    io::Sha256Hasher h;
    h.Append(content.data(), content.size());
    expected.push_back(h.FinishHex());
  }
  std::vector<std::string> got(expected.size());
  std::atomic<std::int64_t> bytes{0};
  ParallelFor(got.size(), 4, {}, [&](std::size_t i, const CancellationToken& token) {
    got[i] = FileHash::Sha256(m_dir / std::to_string(i), [&](std::int64_t n) { bytes += n; }, token);
  });
  EXPECT_EQ(got, expected);
  std::int64_t total = 0;
  // The folder holds just these twelve files: 12 MiB, plus 1000 * 66 bytes, plus 14 digits,
  // 12648926 bytes in all. The callbacks of the four workers must add up to the same sum.
  for (const auto& e : fs::directory_iterator(m_dir.Path())) total += static_cast<std::int64_t>(e.file_size());
  EXPECT_EQ(bytes.load(), total);
}
