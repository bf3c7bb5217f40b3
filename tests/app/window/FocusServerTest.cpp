/*
 * Tests both ends of the focus request: FocusServer listens under a window title, and
 * Shell::FocusExisting asks for that title and reports whether somebody answered. Client and
 * server share this process, so a request that should succeed goes out from a second thread while
 * the test thread runs the event loop. Requests that should fail are made directly. SandboxHome
 * comes first in each test, before a socket path is used.
 */
#include "app/services/FocusServer.h"

#include <QRasterWindow>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "app/services/Shell.h"
#include "tests/app/support/QtWait.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

namespace {

using namespace orv::launcher::services;
using orv::launcher::tests::ProcessEventsUntil;
using orv::tests::SandboxHome;

// Asks for the window from another thread while this one serves the request.
bool FocusFromElsewhere(const std::string& title) {
  // Called on this thread, FocusExisting would block the event loop that has to serve it. The
  // title is captured by value, so the worker does not depend on the caller's string.
  auto asked = std::async(std::launch::async, [title] { return Shell::FocusExisting(title); });
  EXPECT_TRUE(ProcessEventsUntil([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return asked.get();
}

class TitledWindow : public QRasterWindow {
 public:
  explicit TitledWindow(const QString& title) {
    setTitle(title);
    resize(400, 300);
  }
};

// Being active is not enough: the window must also be exposed, which a minimised or hidden one is
// not.
bool ShownAndActive(const QWindow& w) { return w.isExposed() && w.isActive(); }

TEST(FocusServer, BringsTheWindowBackFromMinimisedHiddenOrBehindAnother) {
  SandboxHome home;
  TitledWindow window(QStringLiteral("Orvandel"));
  TitledWindow other(QStringLiteral("Other"));
  FocusServer server(&window, window.title());
  ASSERT_TRUE(server.IsListening());
  window.show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return ShownAndActive(window); }));

  other.show();
  other.requestActivate();
  // The other window must really be in front first, or the next check could succeed without the
  // server doing anything.
  ASSERT_TRUE(ProcessEventsUntil([&] { return ShownAndActive(other); }));
  EXPECT_TRUE(FocusFromElsewhere("Orvandel"));
  EXPECT_TRUE(ProcessEventsUntil([&] { return ShownAndActive(window); })) << "behind another window";

  window.showMinimized();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !window.isExposed(); }));
  EXPECT_TRUE(FocusFromElsewhere("Orvandel"));
  EXPECT_TRUE(ProcessEventsUntil([&] { return ShownAndActive(window); })) << "minimised";
  EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized);

  window.hide();
  EXPECT_TRUE(FocusFromElsewhere("Orvandel"));
  EXPECT_TRUE(ProcessEventsUntil([&] { return ShownAndActive(window); })) << "hidden";
}

TEST(FocusServer, NobodyListeningIsFalse) {
  SandboxHome home;
  EXPECT_FALSE(Shell::FocusExisting("Orvandel")) << "no socket";
  {
    TitledWindow window(QStringLiteral("Orvandel"));
    FocusServer server(&window, window.title());
    ASSERT_TRUE(server.IsListening());
    // The server is listening, but under "Orvandel": the title selects the socket, so a different
    // one finds nobody.
    EXPECT_FALSE(Shell::FocusExisting("Another title"));
  }
  EXPECT_FALSE(std::filesystem::exists(FocusServer::SocketPath("Orvandel"))) << "a closed server removes its socket";
  // A launcher that died leaves its socket file behind; nobody answers there.
  orv::tests::WriteFile(FocusServer::SocketPath("Orvandel"), "");
  EXPECT_FALSE(Shell::FocusExisting("Orvandel")) << "stale file";
  EXPECT_FALSE(Shell::FocusExisting("../escape")) << "a title that is no plain file name";
}

// A launcher started by a self-update opens its window while the one it replaces still runs: the new
// one takes the name over, and the old one going away must not take it from the new one.
TEST(FocusServer, ALaterLauncherTakesTheNameOver) {
  SandboxHome home;
  TitledWindow oldWindow(QStringLiteral("Orvandel")), newWindow(QStringLiteral("Orvandel"));
  oldWindow.show();
  // Held by pointer so that it can be destroyed in the middle of the test, while newServer,
  // created second under the same title, lives on.
  auto oldServer = std::make_unique<FocusServer>(&oldWindow, oldWindow.title());
  FocusServer newServer(&newWindow, newWindow.title());
  int oldServed = 0, newServed = 0;
  QObject::connect(oldServer.get(), &FocusServer::focused, [&] { ++oldServed; });
  QObject::connect(&newServer, &FocusServer::focused, [&] { ++newServed; });

  EXPECT_TRUE(FocusFromElsewhere("Orvandel"));
  // If closing the old server removed the socket that now belongs to the new one, the next request
  // would return false.
  oldServer.reset();
  EXPECT_TRUE(FocusFromElsewhere("Orvandel"));
  EXPECT_EQ(oldServed, 0);
  EXPECT_EQ(newServed, 2);
  // The test shows oldWindow but not newWindow, so newWindow can become visible only through the
  // served requests.
  EXPECT_TRUE(ProcessEventsUntil([&] { return ShownAndActive(newWindow); }));
}

}  // namespace
