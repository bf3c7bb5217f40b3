#include "app/services/Shortcuts.h"

#include <QFile>
#include <QStringDecoder>

#include <fstream>
#include <system_error>

#include "core/Errors.h"
#include "core/PathUtil.h"
#include "core/io/SafeFs.h"
#include "platform/KnownFolders.h"

namespace orv::launcher::services::Shortcuts {

namespace fs = std::filesystem;
using core::PathUtil::Join;

namespace {

constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms kReadable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read;

// Replaces `file` by `bytes` with the permissions `perms`: written, flushed and given its permissions
// under a temporary sibling first, so the file is never seen half-written.
void WriteThroughTemp(const fs::path& file, std::string_view bytes, fs::perms perms) {
  const fs::path temp = Join(file.parent_path(), file.filename().string() + ".tmp");
  try {
    fs::create_directories(file.parent_path());
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.flush();
      if (!out) core::ThrowIo(errno ? errno : EIO, "write", temp);
    }
    fs::permissions(temp, perms);
    core::io::SafeFs::FlushToDisk(temp);
    core::io::SafeFs::MoveReplace(temp, file);
  } catch (const std::system_error&) {
    std::error_code ec;
    fs::remove(temp, ec);
    core::RethrowAsCore();
  } catch (...) {
    std::error_code ec;
    fs::remove(temp, ec);
    throw;
  }
}

}  // namespace

fs::path IconFile() {
  return platform::KnownFolders::LocalAppData() / "icons" / "hicolor" / "256x256" / "apps" /
         (std::string(IconName) + ".png");
}

bool CanName(const fs::path& path) {
  const std::string& text = path.native();
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return false;
  }
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoder reports malformed, overlong and surrogate sequences once it has decoded the text.
  const QString decoded = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  return !utf8.hasError();
}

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

std::string ExecLine(std::string_view program) {
  if (program.find('%') == std::string_view::npos) return QuoteExecArgument(program);
  // GLib checks that the Exec line's program exists before it turns "%%" back into "%", so it would
  // refuse the quoted path itself. The path goes to the shell as its $0 instead: an argument, never
  // read as script.
  return "/bin/sh -c " + QuoteExecArgument("exec \"$0\"") + " " + QuoteExecArgument(program);
}

std::string DesktopEntry(const fs::path& target) {
  if (!CanName(target)) {
    // The path itself stays out of the message: the log is UTF-8 text.
    throw core::ArgumentException("a desktop entry cannot name the launcher's path: it is not UTF-8 text "
                                  "without control characters");
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orvandel\n"
         "Comment=Orvandel\n"
         "Exec=" + EscapeValue(ExecLine(target.string())) + "\n"
         "Path=" + EscapeValue(target.parent_path().string()) + "\n"
         "Icon=" + IconName + "\n"
         "Terminal=false\n";
}

void Write(const fs::path& file, const fs::path& target) {
  // Desktops start only entries that are marked executable (or trusted by the user).
  WriteThroughTemp(file, DesktopEntry(target), kExecutable);
}

void WriteIcon() {
  QFile resource(QStringLiteral(":/Assets/app.png"));
  if (!resource.open(QIODevice::ReadOnly)) {
    throw core::IoException(core::IoErrorKind::FileNotFound, "the launcher's icon is missing from its resources");
  }
  const QByteArray png = resource.readAll();
  WriteThroughTemp(IconFile(), std::string_view(png.constData(), static_cast<std::size_t>(png.size())), kReadable);
}

}  // namespace orv::launcher::services::Shortcuts
