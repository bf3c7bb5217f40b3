#pragma once
// nginx on loopback as a separate process serving a folder over HTTPS with the build's development
// server certificate, for throughput runs where the server must not share the client's CPU time and
// allocator. Its configuration, logs and temporary folders live in a prefix folder of its own.
#include <filesystem>
#include <string>

#include "platform/ChildProcess.h"

namespace orv::bench {

class Nginx {
 public:
  // Serves `root` on 127.0.0.1 at a free port with `workers` worker processes. The program is
  // ORV_BENCH_NGINX, else /usr/sbin/nginx. Returns once the port accepts connections.
  Nginx(const std::filesystem::path& prefix, const std::filesystem::path& root, int workers);
  // Stops the server and its workers.
  ~Nginx();
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  // "https://127.0.0.1:<port>/"
  std::string BaseUrl() const;
  // The development CA that signed the server's certificate.
  static std::string CaFile();

 private:
  int m_port = 0;
  platform::ChildProcess m_process;
};

}  // namespace orv::bench
