#include "tests/support/TestMirror.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>

#include "core/PathUtil.h"

namespace orv::tests {

namespace {

// "bytes=N-" as the client sends it; anything else reads as no range.
std::optional<std::size_t> OpenRangeStart(const std::string& header) {
  const std::string prefix = "bytes=";
  if (header.rfind(prefix, 0) != 0 || header.back() != '-') return std::nullopt;
  // For "bytes=1000-" this takes 11 - 6 - 1 = 4 characters, "1000". "bytes=0-499" has already
  // failed on its last character, and "bytes=0-5,9-" fails the digit test below.
  std::string digits = header.substr(prefix.size(), header.size() - prefix.size() - 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return static_cast<std::size_t>(std::stoull(digits));
}

// Ends the server's side of every connection accepted on `port`. A worker of the server library waits
// up to the whole keep-alive time for the next request on an idle connection, and stopping the server
// waits for its workers: without this, a mirror that outlives a client's idle connections would take
// that long to stop.
void ShutDownConnectionsOn(int port) {
  std::error_code ec;
  // With an error code, a folder that cannot be opened gives an empty loop instead of an
  // exception, which matters because the destructor calls this.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_storage local{}, peer{};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 || local.ss_family != AF_INET) continue;
    // The server's ends have the mirror's port as their local one; a client socket in the same
    // process has it as its peer port and is left alone.
    if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) != port) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;  // the listener
    // Shutting down instead of closing wakes a worker blocked on the socket but leaves the
    // descriptor to the server library, which still has to close it.
    shutdown(fd, SHUT_RDWR);
  }
}

// True when 127.0.0.1:`port` cannot be bound because another socket holds it. The server library does
// not say why its bind failed; asking again tells a taken port from any other failure.
bool PortTaken(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address = LoopbackAddress(port);
  const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
  close(fd);
  return taken;
}

}  // namespace

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

std::size_t RecordedRequest::Count(const std::string& name) const {
  std::size_t n = 0;
  for (const auto& header : Headers)
    if (orv::launcher::core::PathUtil::EqualsIgnoreCase(header.first, name)) ++n;
  return n;
}

std::string TestMirror::CaFile() { return std::string(ORV_DEV_DIR) + "/ca.pem"; }

TestMirror::TestMirror(int port) {
  const std::string dir = ORV_DEV_DIR;
  m_server = std::make_unique<httplib::SSLServer>((dir + "/server.pem").c_str(), (dir + "/server-key.pem").c_str());
  if (!m_server->is_valid()) throw std::runtime_error("test mirror: invalid server certificate");
  m_server->set_keep_alive_max_count(1000);
  m_server->set_keep_alive_timeout(30);
  m_server->set_tcp_nodelay(true);
  // Each keep-alive connection holds a worker until it closes: room for a client's eight connections
  // to each of several paths of a test, and for a second client.
  m_server->new_task_queue = [] { return new httplib::ThreadPool(32); };
  m_server->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { Serve(&req, &res); });
  // The port is this server's alone: the library's default SO_REUSEPORT would let a second server on
  // the same port start silently and take half of the connections. SO_REUSEADDR still lets a new server
  // take a port whose earlier connections wait out their TIME_WAIT, and Linux never shares it with a
  // listening socket.
  m_server->set_socket_options([](int fd) {
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (port == 0) {
    m_port = m_server->bind_to_any_port("127.0.0.1");
  } else {
    m_port = m_server->bind_to_port("127.0.0.1", port) ? port : -1;
    if (m_port < 0 && PortTaken(port))
      throw std::runtime_error("port " + std::to_string(port) +
                               " is in use by another program: stop the demo or the other test run");
  }
  if (m_port <= 0) throw std::runtime_error("test mirror: bind failed");
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  // stop() before the listener runs would be lost: wait for it.
  while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

TestMirror::~TestMirror() {
  // The order matters: the flag frees handlers that sleep or hold a request, stop() ends accepting
  // before the open connections are scanned, and join() waits for the listener before the members
  // are destroyed.
  m_stopping = true;
  m_server->stop();
  ShutDownConnectionsOn(m_port);
  m_thread.join();
}

std::string TestMirror::Url(const std::string& prefix) const {
  return "https://127.0.0.1:" + std::to_string(m_port) + prefix;
}

void TestMirror::Put(const std::string& path, std::string bytes, std::string contentType, std::string contentEncoding) {
  std::lock_guard lock(m_mutex);
  // Storing a new pointer leaves a response already being sent with the old bytes, which it keeps
  // alive through its own copy.
  m_files[path] = Entry{std::make_shared<const std::string>(std::move(bytes)), std::move(contentType),
                        std::move(contentEncoding)};
}

void TestMirror::PutAll(const std::map<std::string, std::string>& files, const std::string& prefix) {
  // Put locks the mutex for each file, so this must not hold it (std::mutex is not recursive), and
  // a request arriving midway can see some files new and others old.
  for (const auto& [path, bytes] : files) Put(prefix + path, bytes);
}

void TestMirror::Remove(const std::string& path) {
  std::lock_guard lock(m_mutex);
  m_files.erase(path);
}

void TestMirror::SetFault(const std::string& path, Fault fault) {
  std::lock_guard lock(m_mutex);
  m_faults[path] = std::move(fault);
}

void TestMirror::ClearFaults() {
  std::lock_guard lock(m_mutex);
  m_faults.clear();
}

std::vector<RecordedRequest> TestMirror::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

std::vector<RecordedRequest> TestMirror::RequestsFor(const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : Requests())
    if (r.Path == path) out.push_back(r);
  return out;
}

std::size_t TestMirror::DistinctConnections() const {
  std::set<int> ports;
  for (const auto& r : Requests()) ports.insert(r.RemotePort);
  return ports.size();
}

void TestMirror::ClearRequests() {
  std::lock_guard lock(m_mutex);
  m_requests.clear();
}

std::vector<std::string> TestMirror::Held() const {
  std::lock_guard lock(m_mutex);
  return m_held;
}

void TestMirror::Release() { m_released = true; }

void TestMirror::Release(const std::string& path) {
  std::lock_guard lock(m_mutex);
  m_releasedPaths.insert(path);
}

bool TestMirror::SleepWatchingStop(std::chrono::milliseconds delay) const {
  // Sleeping in 5 ms slices lets a long delay end soon after m_stopping is set; false tells the
  // caller to give up the response.
  auto until = std::chrono::steady_clock::now() + delay;
  while (std::chrono::steady_clock::now() < until) {
    if (m_stopping) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !m_stopping;
}

void TestMirror::Serve(const void* request, void* response) {
  const auto& req = *static_cast<const httplib::Request*>(request);
  auto& res = *static_cast<httplib::Response*>(response);
  auto& mutableRequest = const_cast<httplib::Request&>(req);
  mutableRequest.ranges.clear();  // ranges are answered here, not by the library

  Entry entry;
  Fault fault;
  bool found = false;
  RecordedRequest record{req.path, req.target, req.get_header_value("Range"), req.get_header_value("User-Agent"),
                         req.get_header_value("Cache-Control"), req.get_header_value("Accept-Encoding"),
                         req.remote_port, 0};
  for (const auto& [name, value] : req.headers) record.Headers.emplace_back(name, value);
  // The library would compress text-like bodies for a client that accepts an encoding.
  mutableRequest.headers.erase("Accept-Encoding");
  {
    std::lock_guard lock(m_mutex);
    // Times 1 gives the fault to one request and leaves 0, which reads as no fault; a negative
    // count is not lowered. File and fault are both taken here, so a Put during a later hold does
    // not change this answer.
    if (auto it = m_faults.find(req.path); it != m_faults.end() && it->second.Times != 0) {
      fault = it->second;
      if (it->second.Times > 0) --it->second.Times;
    }
    if (auto it = m_files.find(req.path); it != m_files.end()) {
      entry = it->second;
      found = true;
    }
  }
  auto finish = [&](int status) {
    res.status = status;
    record.Status = status;
    // finish takes the mutex itself, so it must be called without it. The body is sent after the
    // handler returns, so a recorded request may still be streaming.
    std::lock_guard lock(m_mutex);
    m_requests.push_back(record);
  };

  if (fault.What == Fault::Kind::StallHeaders && !SleepWatchingStop(fault.Delay)) return finish(503);
  if (fault.What == Fault::Kind::Hold) {
    {
      std::lock_guard lock(m_mutex);
      // Listed before the wait, so a test can watch for the path in Held() and then release it.
      m_held.push_back(req.path);
    }
    auto released = [&] {
      std::lock_guard lock(m_mutex);
      return m_released || m_releasedPaths.count(req.path) > 0;
    };
    while (!released() && !m_stopping) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (m_stopping) return finish(503);
  }
  if (fault.What == Fault::Kind::Status) {
    res.set_content("fault", "text/plain");
    return finish(fault.Status);
  }
  if (fault.What == Fault::Kind::Redirect) {
    res.set_header("Location", fault.Location);
    return finish(302);
  }
  if (!found) {
    res.set_content("not found", "text/plain");
    return finish(404);
  }

  const auto bytes = entry.Bytes;
  const std::size_t size = bytes->size();
  std::size_t from = 0;
  int status = 200;
  if (auto start = OpenRangeStart(record.Range); start && fault.What != Fault::Kind::IgnoreRange) {
    // With 1000 bytes, "bytes=400-" gives 206 and "bytes 400-999/1000", while "bytes=1000-" gives
    // 416. An empty file answers such a range with 416 too, which keeps size - 1 below from
    // wrapping.
    if (*start >= size) {
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return finish(416);
    }
    from = *start;
    status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" +
                                        std::to_string(size));
  }
  if (fault.What == Fault::Kind::ContentEncodingBr) res.set_header("Content-Encoding", "br");
  else if (!entry.ContentEncoding.empty()) res.set_header("Content-Encoding", entry.ContentEncoding);
  if (fault.What == Fault::Kind::Chunked) {
    res.set_chunked_content_provider(entry.ContentType, [this, bytes, from, fault](std::size_t offset, httplib::DataSink& sink) {
      if (from + offset < bytes->size()) {
        const std::size_t n = std::min<std::size_t>(64 * 1024, bytes->size() - from - offset);
        return !m_stopping && sink.write(bytes->data() + from + offset, n);
      }
      if (fault.Delay.count() > 0 && !SleepWatchingStop(fault.Delay)) return false;
      sink.done();
      return true;
    });
    return finish(status);
  }
  std::size_t length = size - from;
  if (fault.What == Fault::Kind::Oversize) length += fault.Bytes;
  const std::size_t chunkSize = fault.What == Fault::Kind::Slow && fault.Bytes > 0 ? fault.Bytes : 64 * 1024;

  res.set_content_provider(
      length, entry.ContentType,
      [this, bytes, from, fault, chunkSize, size](std::size_t offset, std::size_t max, httplib::DataSink& sink) {
        // offset counts from the start of this body, not of the file. With Bytes 1000 the first
        // chunk is cut to 1000 and the next call returns false, which closes the connection short
        // of a longer declared length.
        if (fault.What == Fault::Kind::DropAfter && offset >= fault.Bytes) return false;  // close now
        std::size_t n = std::min(max, chunkSize);
        if (fault.What == Fault::Kind::DropAfter) n = std::min(n, fault.Bytes - offset);
        const std::size_t at = from + offset;
        std::string chunk = at < size ? bytes->substr(at, n) : std::string();
        chunk.resize(n, 'X');  // past the end of the file (Oversize)
        if (fault.What == Fault::Kind::WrongBytes) {
          // The middle is that of the whole file: for 1000 bytes it is 500, so a resume from 400
          // flips chunk index 100 and a resume from 600 sends correct bytes.
          std::size_t middle = size / 2;
          if (middle >= from + offset && middle < from + offset + n) chunk[middle - from - offset] ^= 0x5A;
        }
        if (fault.What == Fault::Kind::Slow && !SleepWatchingStop(fault.Delay)) return false;
        if (fault.What == Fault::Kind::StallAfter && offset < fault.Bytes) {
          chunk.resize(std::min(n, fault.Bytes - offset));  // the stall starts exactly after `Bytes`
        } else if (fault.What == Fault::Kind::StallAfter && offset == fault.Bytes && !SleepWatchingStop(fault.Delay)) {
          return false;
        }
        return !m_stopping && sink.write(chunk.data(), chunk.size());
      });
  finish(status);
}

}  // namespace orv::tests
