// The servers of the development channel (the test mirror, and through it the tests' channel and the
// demo's channel server) hold their port alone: a second server on a taken port fails at once, naming
// the port, instead of starting beside the first and taking half of its connections.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/support/ProcessRun.h"
#include "tests/support/ChannelKey.h"
#include "tests/support/TestChannel.h"
#include "tests/support/TestMirror.h"

namespace {

using orv::tests::ChannelKey;
using orv::tests::LoopbackAddress;
using orv::tests::TestChannel;
using orv::tests::TestMirror;

std::string TakenText(int port) {
  return "port " + std::to_string(port) + " is in use by another program: stop the demo or the other test run";
}

// A listening socket on 127.0.0.1:`port` with the given SO_ options set; closed with the object.
class Listener {
 public:
  Listener(int port, const std::vector<int>& options) : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int yes = 1;
    for (const int option : options) setsockopt(m_fd, SOL_SOCKET, option, &yes, sizeof yes);
    const sockaddr_in address = LoopbackAddress(port);
    m_listening = bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(m_fd, 4) == 0;
  }
  ~Listener() { close(m_fd); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  bool Listening() const { return m_listening; }
  int Accept() { return accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int m_fd;
  bool m_listening = false;
};

// A port that was free a moment ago.
int FreePort() {
  TestMirror probe;
  return probe.Port();
}

std::string StartFailure(const std::function<void()>& start) {
  try {
    start();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "started";
}

TEST(DevelopmentPorts, AServerOnATakenPortFailsNamingThePort) {
  struct Case {
    const char* holder;
    std::function<std::shared_ptr<void>(int)> take;
  };
  const std::vector<Case> cases = {
      {"another test mirror", [](int port) { return std::make_shared<TestMirror>(port); }},
      // A server made with the HTTP library's defaults, as the mirror was before.
      {"a server that shares its port",
       [](int port) { return std::make_shared<Listener>(port, std::vector<int>{SO_REUSEPORT}); }},
      {"a plain listener", [](int port) { return std::make_shared<Listener>(port, std::vector<int>{}); }},
  };
  for (const Case& c : cases) {
    const int port = FreePort();
    const std::shared_ptr<void> holder = c.take(port);
    EXPECT_EQ(StartFailure([&] { TestMirror second(port); }), TakenText(port)) << c.holder;
  }
  // The channel names the port it could not take, whichever of its two that is.
  const int a = FreePort(), b = FreePort();
  Listener taken(b, {});
  ASSERT_TRUE(taken.Listening());
  EXPECT_EQ(StartFailure([&] { TestChannel channel(a, b, ChannelKey::Generate()); }), TakenText(b));
}

// A server that closes a connection first leaves that side of it waiting out TIME_WAIT on the server's
// port; a new server on the port starts all the same (the next window test takes the development ports
// seconds after the last one let them go).
TEST(DevelopmentPorts, APortIsFreeAgainOnceItsServerStopped) {
  const int port = FreePort();
  {
    Listener earlier(port, {SO_REUSEADDR});  // as the mirror listens
    ASSERT_TRUE(earlier.Listening());
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(port);
    ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(earlier.Accept());  // the server's side closes first
    char byte = 0;
    EXPECT_EQ(read(client, &byte, 1), 0);  // the client sees the end, then closes too
    close(client);
  }
  EXPECT_EQ(StartFailure([&] { TestMirror again(port); }), "started");
}

// The demo's channel server on a taken development port: it ends with 1 and says which port.
TEST(DevelopmentPorts, TheChannelServerRefusesATakenPort) {
  Listener taken(ORV_DEV_PORT_B, {SO_REUSEADDR});  // over the TIME_WAIT of an earlier test's connections
  ASSERT_TRUE(taken.Listening()) << "port " << ORV_DEV_PORT_B << " was already taken before the test";
  const orv::launcher::tests::ProcessResult run =
      orv::launcher::tests::RunProcess(QStringLiteral(ORV_DEVSERVER), {QStringLiteral("--client"), QStringLiteral(ORV_DEMO_CLIENT)});
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "devserver: " + TakenText(ORV_DEV_PORT_B) + "\n");
}

}  // namespace
