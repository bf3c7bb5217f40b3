/*
 * Runs nginx as a child process for the lifetime of one object. The constructor picks a free port,
 * writes a configuration into the prefix folder, starts the program and polls the port until a
 * connection succeeds, so BaseUrl can be used as soon as construction is done. The destructor asks
 * the server to stop and kills its process tree if that takes too long.
 */
#include "bench/support/Nginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "bench/support/Bench.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMirror.h"

namespace orv::bench {

namespace fs = std::filesystem;

namespace {

// A port the kernel has just handed out and taken back; nginx binds it a moment later.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  Require(fd >= 0, "socket");
  // Port 0 lets the kernel choose; getsockname then reads the choice back in network byte order.
  sockaddr_in address = orv::tests::LoopbackAddress(0);
  Require(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind to a free port");
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A bare TCP connection, closed at once: it shows that the port is listening, without a TLS
// handshake or a request.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address = orv::tests::LoopbackAddress(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string Nginx::CaFile() { return std::string(ORV_DEV_DIR) + "/ca.pem"; }

Nginx::Nginx(const fs::path& prefix, const fs::path& root, int workers) : m_port(FreePort()) {
  // The relative paths in the configuration resolve against the prefix given with -p, and nginx
  // does not create these parent folders itself, so they must exist before it starts.
  for (const char* sub : {"logs", "tmp"}) fs::create_directories(prefix / sub);
  const std::string dev = ORV_DEV_DIR;
  std::ofstream conf(prefix / "nginx.conf");
  // Run as root, the workers would otherwise drop to "nobody", who cannot read a private work folder.
  if (::geteuid() == 0) conf << "user root;\n";
  // With the daemon off, the master stays the very process started below, so m_process can watch,
  // signal and wait for it.
  conf << "daemon off;\n"
       << "worker_processes " << workers << ";\n"
       << "pid logs/nginx.pid;\n"
       << "error_log logs/error.log warn;\n"
       << "events { worker_connections 256; }\n"
       << "http {\n"
       << "  access_log off;\n"
       << "  client_body_temp_path tmp/body;  proxy_temp_path tmp/proxy;  fastcgi_temp_path tmp/fcgi;\n"
       << "  uwsgi_temp_path tmp/uwsgi;  scgi_temp_path tmp/scgi;\n"
       << "  sendfile on;\n"
       << "  keepalive_requests 100000;\n"
       << "  default_type application/octet-stream;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << m_port << " ssl;\n"
       << "    ssl_certificate     " << dev << "/server.pem;\n"
       << "    ssl_certificate_key " << dev << "/server-key.pem;\n"
       << "    root " << fs::absolute(root).string() << ";\n"
       << "  }\n"
       << "}\n";
  // Closing flushes the file, so a failed write shows in the check and nginx finds the whole
  // configuration.
  conf.close();
  Require(static_cast<bool>(conf), "cannot write the nginx configuration");

  const char* program = std::getenv("ORV_BENCH_NGINX");
  const fs::path nginx = program != nullptr && *program != '\0' ? fs::path(program) : fs::path("/usr/sbin/nginx");
  Require(fs::exists(nginx), nginx.string() + " not found (scripts/bench installs nginx-light)");
  const std::string prefixText = fs::absolute(prefix).string() + "/";
  m_process = platform::ChildProcess::Start(nginx, {"-p", prefixText, "-c", "nginx.conf", "-e", "logs/error.log"}, {});

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Accepts(m_port)) {
    // An early exit, such as after a rejected configuration, ends the wait without using up the
    // ten seconds.
    if (m_process.HasExited() || std::chrono::steady_clock::now() > deadline) {
      // The destructor does not run for an object whose constructor throws, so the process is
      // killed here, and the log is printed before the exception can lead to the removal of its
      // folder.
      m_process.KillTree();
      std::cerr << orv::tests::ReadFile(prefix / "logs/error.log");
      Require(false, "nginx did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Nginx::~Nginx() {
  if (!m_process || m_process.HasExited()) return;
  ::kill(m_process.Id(), SIGTERM);  // fast shutdown of the master and its workers
  // The workers end with the master on SIGTERM; after five seconds without an exit the whole tree
  // is killed, so that none outlives the object.
  if (!m_process.WaitForExit(std::chrono::seconds(5))) m_process.KillTree();
}

std::string Nginx::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/"; }

}  // namespace orv::bench
