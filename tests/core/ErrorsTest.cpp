/*
 * Follows a failure from its system code to the text shown for it: errno values map to an
 * IoErrorKind, RethrowAsCore turns standard library exceptions into core ones, and ExceptionText
 * prints an exception with the inner failure it carries.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/Errors.h"
#include "core/net/ServerUnreachableException.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;

// ENOENT alone cannot tell a missing file from a missing folder, so the caller passes in whether
// the parent is missing.
TEST(Errors, ErrnoKinds) {
  struct Case {
    int err;
    bool parentMissing;
    IoErrorKind kind;
  } cases[] = {
      {EACCES, false, IoErrorKind::AccessDenied}, {EPERM, false, IoErrorKind::AccessDenied},
      {EROFS, false, IoErrorKind::AccessDenied},  {ENOENT, false, IoErrorKind::FileNotFound},
      {ENOENT, true, IoErrorKind::DirectoryNotFound}, {ENAMETOOLONG, false, IoErrorKind::PathTooLong},
      {ENOSPC, false, IoErrorKind::DiskFull},     {EDQUOT, false, IoErrorKind::DiskFull},
      {EBUSY, false, IoErrorKind::Other},         {EIO, false, IoErrorKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(IoKindFromErrno(c.err, c.parentMissing), c.kind) << c.err;
}

TEST(Errors, FilesystemErrorsBecomeIoErrorsWithTheRightKind) {
  orv::tests::TempDir dir;
  try {
    // RethrowAsCore works on the exception being handled, so it has to be called inside a catch
    // block; what it throws lands in the outer try.
    try {
      (void)std::filesystem::file_size(dir / "missing-folder" / "file");
    } catch (...) {
      RethrowAsCore();
    }
    FAIL();
  } catch (const IoException& e) {
    EXPECT_EQ(e.Kind(), IoErrorKind::DirectoryNotFound);
  }
  try {
    try {
      (void)std::filesystem::file_size(dir / "file");
    } catch (...) {
      // Same errno as above, but the parent folder exists this time, so the kind is FileNotFound.
      RethrowAsCore();
    }
    FAIL();
  } catch (const IoException& e) {
    EXPECT_EQ(e.Kind(), IoErrorKind::FileNotFound);
  }
}

TEST(Errors, InnerFailureIsNestedAndShownInTheText) {
  try {
    ThrowWithInner(net::ServerUnreachableException(),
                   std::make_exception_ptr(HttpException(503, "Response status code does not indicate success: 503")));
  } catch (const update::UpdateException& e) {
    // what() keeps the outer message alone; the inner failure appears only in ExceptionText.
    EXPECT_STREQ(e.what(), "Cannot reach the update server. Check your internet connection.");
    // The text names the thrown type, never the wrapper that carries the inner failure.
    EXPECT_EQ(ExceptionText(e),
              "orv::launcher::core::net::ServerUnreachableException: Cannot reach the update server. Check your "
              "internet connection.\r\n ---> orv::launcher::core::HttpException: Response status code does not "
              "indicate success: 503");
  }
  try {
    try {
      throw std::system_error(ENOSPC, std::generic_category(), "write 'state.json'");
    } catch (...) {
      RethrowAsCore();
    }
  } catch (const IoException&) {
    const std::string text = ExceptionText(std::current_exception());
    // rfind with position 0 tests for a prefix. The system's own wording for ENOSPC follows it and
    // is left out of the comparison.
    EXPECT_EQ(text.rfind("orv::launcher::core::IoException: write 'state.json': ", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n ---> std::system_error: write 'state.json': "), std::string::npos) << text;
  }
}
