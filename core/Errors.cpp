/*
 * Translates system failures into the launcher's own exceptions and turns exceptions into log
 * text. Error numbers pass through one mapping, whether they come from a direct call or from a
 * standard library exception. A converted exception keeps the original nested inside it, and the
 * text functions later walk that chain from the outermost failure inwards.
 */
#include "core/Errors.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace orv::launcher::core {

IoErrorKind IoKindFromErrno(int err, bool parentMissing) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
      return IoErrorKind::AccessDenied;
    case ENOENT:
      return parentMissing ? IoErrorKind::DirectoryNotFound : IoErrorKind::FileNotFound;
    case ENOTDIR:
      return IoErrorKind::DirectoryNotFound;
    case ENAMETOOLONG:
      return IoErrorKind::PathTooLong;
    case ENOSPC:
    case EDQUOT:
      return IoErrorKind::DiskFull;
    default:
      return IoErrorKind::Other;
  }
}

namespace {

// A bare file name has no parent part and counts as present. A parent that cannot be examined
// counts as missing, because exists answers false on an error.
bool ParentMissing(const std::filesystem::path& path) {
  std::error_code ec;
  auto parent = path.parent_path();
  return !parent.empty() && !std::filesystem::exists(parent, ec);
}

std::string Demangle(const char* name) {
  int status = 0;
  // The demangler allocates its result with malloc, hence free as the deleter.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// The name of the type that was thrown. std::throw_with_nested throws a library type derived from it
// and std::nested_exception, which the log must not show in its place.
std::string TypeName(const std::exception& e) {
  std::string name = Demangle(typeid(e).name());
  constexpr std::string_view wrapper = "std::_Nested_exception<";
  // Cuts "std::_Nested_exception<X>" down to "X"; the extra 1 is the closing bracket.
  if (dynamic_cast<const std::nested_exception*>(&e) && name.starts_with(wrapper) && name.ends_with('>'))
    name = name.substr(wrapper.size(), name.size() - wrapper.size() - 1);
  return name;
}

// Recurses inside the handler, where the inner exception is still alive. An exception without a
// nested one ends the chain.
void AppendNested(std::string& text, const std::exception& e) {
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    text += "\r\n ---> ";
    text += TypeName(inner) + ": " + inner.what();
    AppendNested(text, inner);
  } catch (...) {
    text += "\r\n ---> (unknown exception)";
  }
}

}  // namespace

void ThrowIo(int err, const std::string& what, const std::filesystem::path& path) {
  // Looks at the disk only for ENOENT, the one error whose kind depends on the parent.
  bool parentMissing = err == ENOENT && ParentMissing(path);
  throw IoException(IoKindFromErrno(err, parentMissing),
                    what + " '" + path.string() + "': " + std::strerror(err));
}

// Must be called from within a catch handler, since a bare throw with nothing in flight ends the
// program.
void RethrowAsCore() {
  try {
    // The file-system handler has to come first: its type derives from system_error and also
    // carries the path needed for the parent check.
    throw;
  } catch (const std::filesystem::filesystem_error& e) {
    const auto& cat = e.code().category();
    // In another category the value is not an errno, so the mapping would misread it.
    if (cat != std::generic_category() && cat != std::system_category()) throw;
    bool parentMissing = e.code().value() == ENOENT && ParentMissing(e.path1());
    std::throw_with_nested(IoException(IoKindFromErrno(e.code().value(), parentMissing), e.what()));
  } catch (const std::system_error& e) {
    const auto& cat = e.code().category();
    if (cat != std::generic_category() && cat != std::system_category()) throw;
    // There is no path to check here, so ENOENT becomes FileNotFound.
    std::throw_with_nested(IoException(IoKindFromErrno(e.code().value()), e.what()));
  }
}

std::string ExceptionText(const std::exception& e) {
  std::string text = TypeName(e) + ": " + e.what();
  AppendNested(text, e);
  return text;
}

std::string ExceptionText(std::exception_ptr e) {
  if (!e) return {};
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ExceptionText(ex);
  } catch (...) {
    return "(unknown exception)";
  }
}

// Gives the outermost message only, without type or nested causes.
std::string ExceptionMessage(std::exception_ptr e) {
  if (!e) return {};
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return {};
  }
}

}  // namespace orv::launcher::core
