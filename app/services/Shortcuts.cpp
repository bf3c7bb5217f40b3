/*
 * Builds the text of a desktop entry for a program path and puts it in place under its final name.
 * The path in Exec passes two layers of escaping, command-line quoting first and string-value
 * escaping second. Write fills a temporary sibling, then replaces the target with it, so a failure
 * on the way leaves the earlier shortcut as it was.
 */
#include "app/services/Shortcuts.h"

#include <fstream>
#include <system_error>

#include "core/Errors.h"
#include "core/PathUtil.h"
#include "core/io/SafeFs.h"

namespace orv::launcher::services::Shortcuts {

namespace fs = std::filesystem;

std::string QuoteExecArgument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    // The backslash added here is doubled later by EscapeValue: /opt/a$b becomes "/opt/a\$b" here
    // and "/opt/a\\$b" in the file.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    // A single % would start a field code in an Exec line.
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

std::string EscapeValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string DesktopEntry(const fs::path& target) {
  const std::string program = target.string();
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orvandel\n"
         "Comment=Orvandel\n"
         "Exec=" + EscapeValue(QuoteExecArgument(program)) + "\n"
         "Path=" + EscapeValue(target.parent_path().string()) + "\n"
         "Icon=" + EscapeValue(program) + "\n"
         "Terminal=false\n";
}

void Write(const fs::path& file, const fs::path& target) {
  // The same folder keeps both names on one file system, which a rename needs.
  const fs::path temp = core::PathUtil::Join(file.parent_path(), file.filename().string() + ".tmp");
  try {
    fs::create_directories(file.parent_path());
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << DesktopEntry(target);
      // Buffered bytes go out now, so a full disk shows in the stream state tested next.
      out.flush();
      if (!out) core::ThrowIo(errno ? errno : EIO, "write", temp);
    }
    // Desktops start only entries that are marked executable (or trusted by the user).
    fs::permissions(temp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    core::io::SafeFs::FlushToDisk(temp);
    core::io::SafeFs::MoveReplace(temp, file);
  } catch (const std::system_error&) {
    // The error_code overload keeps a failed cleanup from replacing the original exception.
    std::error_code ec;
    fs::remove(temp, ec);
    core::RethrowAsCore();
  } catch (...) {
    std::error_code ec;
    fs::remove(temp, ec);
    throw;
  }
}

}  // namespace orv::launcher::services::Shortcuts
