#pragma once
// The failure kinds the launcher tells apart. Every core operation reports failure by throwing one of
// these (or a std:: exception converted at the boundary with ConvertSystemError).
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orv::launcher::core {

enum class IoErrorKind { AccessDenied, FileNotFound, DirectoryNotFound, PathTooLong, DiskFull, Other };

// A file-system failure with the kind that the retry rule and the player's messages depend on.
class IoException : public std::runtime_error {
 public:
  IoException(IoErrorKind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}
  IoErrorKind Kind() const noexcept { return m_kind; }

 private:
  IoErrorKind m_kind;
};

// Data that does not have the required form (a damaged file, a bad signature encoding, ...).
class InvalidDataException : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An operation called in a state that does not allow it.
class InvalidOperationException : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A caller passed an argument outside what the operation accepts.
class ArgumentException : public std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// Text that is not JSON of the expected shape.
class JsonException : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An HTTP exchange that failed; Status is the response status, or 0 when no response arrived.
class HttpException : public std::runtime_error {
 public:
  HttpException(int status, const std::string& message) : std::runtime_error(message), m_status(status) {}
  int Status() const noexcept { return m_status; }

 private:
  int m_status;
};

// Work ended because its cancellation token was cancelled (by the caller or by a time-out).
class OperationCanceledException : public std::runtime_error {
 public:
  OperationCanceledException() : std::runtime_error("The operation was canceled.") {}
};

// errno of a failed file operation to its kind. `parentMissing` turns ENOENT into DirectoryNotFound.
IoErrorKind IoKindFromErrno(int err, bool parentMissing = false);

// Throws an IoException for errno `err` on `path`, with the system's text and the path in the message.
[[noreturn]] void ThrowIo(int err, const std::string& what, const std::filesystem::path& path);

// Re-throws the exception in flight as one of ours when it is a std::filesystem_error or
// std::system_error of the generic/system category; leaves every other exception unchanged.
[[noreturn]] void RethrowAsCore();

// Throws `outer` with `inner` nested in it (std::throw_with_nested), or `outer` alone when `inner` is
// null. An inner failure is always carried this way, so ExceptionText and std::rethrow_if_nested see it.
template <typename E>
[[noreturn]] void ThrowWithInner(E outer, std::exception_ptr inner) {
  if (!inner) throw outer;
  try {
    std::rethrow_exception(inner);
  } catch (...) {
    std::throw_with_nested(std::move(outer));
  }
}

// The text of an exception for the log: demangled type, ": ", what(), and each nested exception on a
// line of its own, the way the log's ERROR lines show a failure.
std::string ExceptionText(const std::exception& e);
std::string ExceptionText(std::exception_ptr e);

// The message of the exception in flight or given; "" for a non-std exception.
std::string ExceptionMessage(std::exception_ptr e);

}  // namespace orv::launcher::core
