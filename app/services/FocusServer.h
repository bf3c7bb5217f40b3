#pragma once
// The running launcher's side of "bring the launcher to the front": a local socket in the per-user
// runtime folder, named after the window's title, on which a second start asks for the window. Each
// connection from the same user restores the window (from minimised or hidden), raises and activates
// it, and is answered with "ok"; connections of other users are refused. The main window starts one
// when it is first shown. A later launcher of the same title takes the name over in one step (a
// hand-over), and a server never removes a socket file that is no longer its own.
#include <sys/types.h>
#include <sys/un.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <string_view>

class QSocketNotifier;
class QWindow;

namespace orv::launcher::services {

class FocusServer : public QObject {
  Q_OBJECT

 public:
  // What the server answers a request it served.
  static constexpr std::string_view Reply = "ok\n";

  // Starts listening at once. A failure is logged as WARN "focus socket: <message>" and leaves the
  // server idle (the launcher runs on; a second start then cannot bring it to the front).
  FocusServer(QWindow* window, const QString& title, QObject* parent = nullptr);
  ~FocusServer() override;
  FocusServer(const FocusServer&) = delete;
  FocusServer& operator=(const FocusServer&) = delete;

  bool IsListening() const { return m_fd >= 0; }

  // The socket of the window titled `title`: "<title>.focus" in the per-user runtime folder. Throws
  // std::system_error for a title that is not one plain file name, or an unsafe folder.
  static std::filesystem::path SocketPath(std::string_view title);
  // The local-socket address of `path`. Throws std::system_error for a path too long for one.
  static sockaddr_un AddressOf(const std::filesystem::path& path);

 signals:
  // A request was served (the window has been brought to the front).
  void focused();

 private:
  void Listen(const std::string& title);
  void AcceptPending();
  void Close();

  QPointer<QWindow> m_window;
  QSocketNotifier* m_notifier = nullptr;
  int m_fd = -1;
  std::filesystem::path m_path;
  // The socket file this server bound, so closing removes it only while it is still this one's.
  dev_t m_dev = 0;
  ino_t m_ino = 0;
};

}  // namespace orv::launcher::services
