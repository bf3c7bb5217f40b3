/*
 * Hands addresses and folders to the desktop and raises launcher windows, its own or that of a
 * running launcher. The two open functions drop unsuitable input silently and log failures instead
 * of throwing. FocusExisting only connects to the other launcher's socket and waits for the agreed
 * reply.
 */
#include "app/services/Shell.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QWindow>
#include <cerrno>

#include "app/services/FocusServer.h"
#include "core/Errors.h"
#include "core/Log.h"

namespace orv::launcher::services::Shell {

namespace {

// Closes a descriptor when the scope ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  // A copy would close the same descriptor twice, and by then the number could belong to another
  // file.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

void OpenUrl(const std::string& address) {
  const QUrl url(QString::fromStdString(address));
  // QUrl lower-cases the scheme, so "HTTPS" passes as well.
  if (!url.isValid() || url.isRelative() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return;
  // Resolves dot segments before the address leaves the launcher: a path "/a/../b" becomes "/b".
  const QUrl normalised = url.adjusted(QUrl::NormalizePathSegments);
  try {
    if (!QDesktopServices::openUrl(normalised))
      core::Log::Warn("open url: no program opened " + normalised.toString(QUrl::FullyEncoded).toStdString());
  } catch (...) {
    core::Log::Warn("open url: " + core::ExceptionMessage(std::current_exception()));
  }
}

void OpenFolder(const std::string& path) {
  const QString folder = QString::fromStdString(path);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
  try {
    // Made absolute because fromLocalFile turns a relative path into a relative address.
    const QUrl url = QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath());
    if (!QDesktopServices::openUrl(url)) core::Log::Warn("open folder: no program opened " + path);
  } catch (...) {
    core::Log::Warn("open folder: " + core::ExceptionMessage(std::current_exception()));
  }
}

bool FocusExisting(const std::string& title, std::chrono::milliseconds timeout) {
  sockaddr_un address{};
  try {
    address = FocusServer::AddressOf(FocusServer::SocketPath(title));
  } catch (...) {
    return false;
  }

  Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.Get() < 0) return false;
  if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  // The folder is private to this user already; the listener's identity is checked all the same.
  ucred peer{};
  socklen_t length = sizeof peer;
  // The kernel supplies these credentials, so the listener cannot claim another user's id.
  if (::getsockopt(socket.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid())
    return false;

  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A stream may deliver the reply in pieces, so they are collected until enough bytes are there.
  // The time left is worked out anew each round, so neither pieces nor signals extend the
  // deadline.
  while (reply.size() < FocusServer::Reply.size()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{socket.Get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char buffer[8];
    const ssize_t n = ::read(socket.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes mean that the listener closed the connection before the reply was complete.
    if (n <= 0) return false;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  // The last read may bring more than the reply; extra bytes make the comparison fail.
  return reply == FocusServer::Reply;
}

void BringToFront(QWindow* window) {
  if (window == nullptr) return;
  // Only the minimised bit is cleared, so a window that was also maximised comes back maximised.
  if (window->windowStates() & Qt::WindowMinimized)
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
  if (!window->isVisible()) window->show();
  window->raise();
  window->requestActivate();
}

}  // namespace orv::launcher::services::Shell
