/*
 * Serves requests to bring the window forward over a Unix socket. The constructor calls Listen,
 * which publishes the socket file and hooks a notifier into the event loop; the notifier runs
 * AcceptPending, and Close undoes it all on destruction or after a failed Listen. Connecting is
 * itself the request: nothing is read from the client.
 */
#include "app/services/FocusServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QWindow>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/services/Shell.h"
#include "core/Errors.h"
#include "core/Log.h"
#include "platform/UserRuntimeDir.h"

namespace orv::launcher::services {

namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

sockaddr_un FocusServer::AddressOf(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The terminating zero needs a byte too: with Linux's 108-byte sun_path, 107 characters fit and
  // 108 throw.
  if (text.size() >= sizeof(address.sun_path))
    throw std::system_error(ENAMETOOLONG, std::generic_category(), "socket path " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

std::filesystem::path FocusServer::SocketPath(std::string_view title) {
  return platform::NamedObjectFile(title, ".focus");
}

FocusServer::FocusServer(QWindow* window, const QString& title, QObject* parent)
    : QObject(parent), m_window(window) {
  try {
    Listen(title.toStdString());
  } catch (...) {
    // If Listen failed early, m_dev and m_ino are still 0, so Close leaves another launcher's
    // socket file alone.
    Close();
    core::Log::Warn("focus socket: " + core::ExceptionMessage(std::current_exception()));
  }
}

FocusServer::~FocusServer() { Close(); }

void FocusServer::Listen(const std::string& title) {
  m_path = SocketPath(title);
  // Bound under a name of its own and then renamed over the socket's name, so a launcher that takes
  // over from a running one replaces its socket in one step and no start ever finds the name empty.
  const std::filesystem::path bound = m_path.native() + "." + std::to_string(::getpid()) + ".tmp";
  const sockaddr_un address = AddressOf(bound);
  AddressOf(m_path);
  m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_fd < 0) ThrowErrno("socket");
  ::unlink(bound.c_str());
  if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ThrowErrno("bind " + bound.string());
  struct stat st {};
  // The order matters: the file's identity is read under its private name, and listening starts
  // before the rename, so whoever finds the final name can connect.
  if (::stat(bound.c_str(), &st) != 0 || ::listen(m_fd, 8) != 0 || ::rename(bound.c_str(), m_path.c_str()) != 0) {
    // unlink may overwrite errno, so the original error is kept for the exception.
    const int err = errno;
    ::unlink(bound.c_str());
    errno = err;
    ThrowErrno("listen " + m_path.string());
  }
  m_dev = st.st_dev;
  m_ino = st.st_ino;
  m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &FocusServer::AcceptPending);
}

void FocusServer::AcceptPending() {
  // One activation may stand for several connections. The socket does not block, so accept4 fails
  // once none is left and the loop ends.
  while (true) {
    const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
      if (errno == EINTR) continue;
      return;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    const bool sameUser =
        ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
    if (!sameUser) {
      core::Log::Warn("focus socket: refused a request of user " + std::to_string(peer.uid));
    } else if (m_window) {
      // The reply follows the raise. MSG_NOSIGNAL keeps a client that has already hung up from
      // killing the launcher with SIGPIPE.
      Shell::BringToFront(m_window);
      ::send(client, Reply.data(), Reply.size(), MSG_NOSIGNAL);
    }
    ::close(client);
    if (sameUser && m_window) emit focused();
  }
}

void FocusServer::Close() {
  // Deleted before the descriptor is closed, so it never watches a closed or reused number.
  delete m_notifier;
  m_notifier = nullptr;
  if (m_fd < 0) return;
  ::close(m_fd);
  m_fd = -1;
  struct stat st {};
  // Device and inode together identify the file. After a hand-over the name leads to the newer
  // launcher's socket, which differs and stays.
  if (::stat(m_path.c_str(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino) ::unlink(m_path.c_str());
}

}  // namespace orv::launcher::services
