/*
 * Pins down the retry policy of SafeFs: which exceptions lead to another attempt, how long the
 * waits are and what finally reaches the caller. A table of failures is run through Retry under a
 * seam that records the waits instead of sleeping. Further tests follow single sequences of
 * failures, and one runs without the seam to measure a real wait. The last checks the classifiers
 * on exception pointers.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/Errors.h"
#include "core/io/SafeFs.h"
#include "tests/support/SafeFsSeam.h"

using namespace orv::launcher::core;
namespace SafeFs = orv::launcher::core::io::SafeFs;
using orv::tests::SafeFsSeam;
namespace fs = std::filesystem;

namespace {

// The waits in milliseconds before attempts two to nine, 11900 ms together when an operation never
// succeeds.
const std::vector<long long> AllWaits = {50, 100, 250, 500, 1000, 2000, 3000, 5000};

// runs is the expected number of attempts: 9 for a failure that may pass, the first try and eight
// retries, or 1 for one that waiting cannot cure.
struct RetryCase {
  const char* name;
  std::function<void()> raise;
  int runs;
};

void RaiseIo(IoErrorKind kind) { throw IoException(kind, "io"); }
// The errno travels in the generic category, which is where Retry has to read it from. The path
// plays no part in the outcome.
void RaiseFs(int err) { throw fs::filesystem_error("fs", fs::path("/nowhere-at-all/x"), std::error_code(err, std::generic_category())); }

}  // namespace

TEST(SafeFsRetry, WhichFailuresAreRetriedAndHowOften) {
  const RetryCase cases[] = {
      {"access denied", [] { RaiseIo(IoErrorKind::AccessDenied); }, 9},
      {"other I/O (sharing, lock)", [] { RaiseIo(IoErrorKind::Other); }, 9},
      {"file not found", [] { RaiseIo(IoErrorKind::FileNotFound); }, 1},
      {"folder not found", [] { RaiseIo(IoErrorKind::DirectoryNotFound); }, 1},
      {"path too long", [] { RaiseIo(IoErrorKind::PathTooLong); }, 1},
      {"disk full", [] { RaiseIo(IoErrorKind::DiskFull); }, 1},
      {"filesystem_error EBUSY", [] { RaiseFs(EBUSY); }, 9},
      {"filesystem_error EACCES", [] { RaiseFs(EACCES); }, 9},
      {"filesystem_error ENOENT", [] { RaiseFs(ENOENT); }, 1},
      {"filesystem_error ENOSPC", [] { RaiseFs(ENOSPC); }, 1},
      {"system_error EDQUOT", [] { throw std::system_error(EDQUOT, std::generic_category(), "quota"); }, 1},
      {"argument", [] { throw ArgumentException("bad"); }, 1},
      {"invalid data", [] { throw InvalidDataException("bad"); }, 1},
      {"cancellation", [] { throw OperationCanceledException(); }, 1},
      {"plain runtime_error", [] { throw std::runtime_error("x"); }, 1},
      {"not a std::exception", [] { throw 42; }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new seam for each case starts with an empty list of waits.
    SafeFsSeam seam;
    int runs = 0;
    // EXPECT_ANY_THROW is needed because one case throws an int, which a check for std::exception
    // would miss.
    EXPECT_ANY_THROW(SafeFs::Retry([&] {
      ++runs;
      c.raise();
    }));
    EXPECT_EQ(runs, c.runs);
    if (c.runs == 9) EXPECT_EQ(seam.Waits(), AllWaits);
    else EXPECT_TRUE(seam.Waits().empty());
  }
}

TEST(SafeFsRetry, OneSharingViolationThenSuccessRunsTwiceAfter50ms) {
  SafeFsSeam seam;
  int runs = 0;
  SafeFs::Retry([&] {
    if (++runs == 1) throw IoException(IoErrorKind::Other, "sharing violation");
  });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(seam.Waits(), std::vector<long long>{50});
}

TEST(SafeFsRetry, TheLastOrFirstNonTransientErrorPropagatesUnchanged) {
  SafeFsSeam seam;
  int runs = 0;
  try {
    // The attempt number is part of the message, so "attempt 9" proves that the last error is
    // passed on and not the first.
    SafeFs::Retry([&] { throw IoException(IoErrorKind::AccessDenied, "attempt " + std::to_string(++runs)); });
    FAIL() << "no error";
  } catch (const IoException& e) {
    EXPECT_STREQ(e.what(), "attempt 9");
  }

  runs = 0;
  try {
    SafeFs::Retry([&] {
      // Attempts one and two are busy and the third finds the file gone. That error ends the loop
      // at once, with six of the eight waits unused.
      if (++runs < 3) throw IoException(IoErrorKind::Other, "busy");
      throw IoException(IoErrorKind::FileNotFound, "gone");
    });
    FAIL() << "no error";
  } catch (const IoException& e) {
    EXPECT_EQ(e.Kind(), IoErrorKind::FileNotFound);
    EXPECT_EQ(runs, 3);
  }

  // A std::filesystem_error is judged by its errno but reaches the caller as it was thrown.
  EXPECT_THROW(SafeFs::Retry([] { RaiseFs(ENOENT); }), fs::filesystem_error);
}

TEST(SafeFsRetry, WithoutTheSeamTheWaitIsARealSleep) {
  int runs = 0;
  auto start = std::chrono::steady_clock::now();
  SafeFs::Retry([&] {
    if (++runs == 1) throw IoException(IoErrorKind::Other, "busy");
  });
  // Only the lower bound is checked, as a sleep may last longer on a busy machine.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(SafeFsRetry, DiskFullIsRecognised) {
  // Taking the exception by value with auto keeps its concrete type inside the pointer.
  auto ptr = [](auto e) { return std::make_exception_ptr(e); };
  EXPECT_TRUE(SafeFs::IsDiskFull(ptr(IoException(IoErrorKind::DiskFull, "full"))));
  EXPECT_TRUE(SafeFs::IsDiskFull(ptr(std::system_error(ENOSPC, std::generic_category()))));
  // Both standard error categories have to be understood, and a full quota counts as a full disk.
  EXPECT_TRUE(SafeFs::IsDiskFull(ptr(std::system_error(EDQUOT, std::system_category()))));
  EXPECT_FALSE(SafeFs::IsDiskFull(ptr(IoException(IoErrorKind::AccessDenied, "no"))));
  EXPECT_FALSE(SafeFs::IsDiskFull(ptr(std::runtime_error("no space"))));
  // A null pointer holds no exception, so both questions are answered with false.
  EXPECT_FALSE(SafeFs::IsDiskFull(nullptr));
  EXPECT_FALSE(SafeFs::IsTransient(nullptr));
}
