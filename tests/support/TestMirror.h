#pragma once
// An HTTPS server on 127.0.0.1 for the tests, standing in for an update mirror or the website; a test
// may run several at once (two mirrors, a website), each on a port of its own.
//
//   TestMirror mirror;                                    // listening when the constructor returns
//   mirror.Put("/objects/ab/abcd", bytes);                // served under the full request path
//   mirror.SetFault("/objects/ab/abcd", {.What = Fault::Kind::DropAfter, .Bytes = 1000, .Times = 1});
//   HttpClient client({"OrvandelLauncher/1.0.7", TestMirror::CaFile()});
//   ... client.Send({.Url = mirror.Url("/objects/ab/abcd")}, ...) ...
//   mirror.RequestsFor("/objects/ab/abcd")                // what the client sent, in order
//
// Its certificate chain is real: a server certificate for 127.0.0.1 issued by the build's development
// CA (in ORV_DEV_DIR). A client trusts it only when given CaFile() as its extra CA.
//
// It answers "Range: bytes=N-" itself (206 with Content-Range, 416 past the end), so faults such as
// ignoring a range are possible; the server library's own range slicing and compression never apply,
// whatever the request asks for: what is Put is what goes on the wire. Every request is recorded
// before it is answered, with its headers and the client's port (one port = one connection).
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace orv::tests {

struct Fault {
  enum class Kind {
    None,
    Status,             // answer `Status` with a short text body
    DropAfter,          // close the connection after `Bytes` body bytes
    WrongBytes,         // flip the middle byte of the body
    Slow,               // sleep `Delay` before every chunk of `Bytes` bytes
    StallHeaders,       // sleep `Delay` before the headers go out
    IgnoreRange,        // answer a range request with 200 and the whole file
    Oversize,           // declare and send `Bytes` bytes more than the file holds
    ContentEncodingBr,  // label the plain bytes "Content-Encoding: br"
    Redirect,           // 302 to `Location`
    Chunked,            // send the body in chunks without a declared length; with a `Delay`, keep the
                        // body open that long after the last byte instead of ending it
    Hold,               // hold the request before its headers until Release() (or the mirror stops)
    StallAfter,         // send `Bytes` body bytes, then nothing for `Delay`, then the rest
  };
  Kind What = Kind::None;
  int Status = 500;
  std::size_t Bytes = 0;
  std::chrono::milliseconds Delay{0};
  std::string Location = {};
  // How many requests of the path get the fault before it behaves normally; negative for all.
  int Times = -1;
};

struct RecordedRequest {
  std::string Path;    // without the query
  std::string Target;  // with the query
  // The first value of each of these headers, empty when absent.
  std::string Range, UserAgent, CacheControl, AcceptEncoding;
  int RemotePort = 0;
  int Status = 0;
  // Every request header as received (names as the client wrote them).
  std::vector<std::pair<std::string, std::string>> Headers = {};
  // How many headers of this name (ignoring case) the request carried.
  std::size_t Count(const std::string& name) const;
};

class TestMirror {
 public:
  // On a free port, or on `port` (the development channel's fixed ports).
  explicit TestMirror(int port = 0);
  ~TestMirror();
  TestMirror(const TestMirror&) = delete;
  TestMirror& operator=(const TestMirror&) = delete;

  // The PEM file of the CA that signed the mirror's certificate.
  static std::string CaFile();

  int Port() const { return m_port; }
  // "https://127.0.0.1:<port>" + prefix; a mirror base URL ends with "/".
  std::string Url(const std::string& prefix = "/") const;

  // Serves `bytes` at `path`; a non-empty `contentEncoding` labels them (for bytes stored already
  // encoded, as a server of precompressed files does).
  void Put(const std::string& path, std::string bytes, std::string contentType = "application/octet-stream",
           std::string contentEncoding = "");
  // Puts every entry under `prefix` ("/" or "/file/orvandel-launcher/").
  void PutAll(const std::map<std::string, std::string>& files, const std::string& prefix = "/");
  void Remove(const std::string& path);
  void SetFault(const std::string& path, Fault fault);
  void ClearFaults();

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsFor(const std::string& path) const;
  std::size_t DistinctConnections() const;
  void ClearRequests();

  // Paths of the requests that reached a Hold fault, in order of arrival (also once released).
  std::vector<std::string> Held() const;
  // Lets every held request and every later one of a Hold fault go on: all of them, or those of `path`.
  void Release();
  void Release(const std::string& path);

 private:
  struct Entry {
    std::shared_ptr<const std::string> Bytes;
    std::string ContentType;
    std::string ContentEncoding;
  };
  void Serve(const void* request, void* response);
  bool SleepWatchingStop(std::chrono::milliseconds delay) const;

  std::unique_ptr<httplib::SSLServer> m_server;
  std::thread m_thread;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_released{false};
  mutable std::mutex m_mutex;
  std::map<std::string, Entry> m_files;
  std::map<std::string, Fault> m_faults;
  std::vector<RecordedRequest> m_requests;
  std::vector<std::string> m_held;
  std::set<std::string> m_releasedPaths;
};

// 127.0.0.1:`port` as a socket address (port 0: one the kernel picks).
sockaddr_in LoopbackAddress(int port);

}  // namespace orv::tests
