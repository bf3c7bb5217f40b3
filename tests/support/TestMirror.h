#pragma once
// An HTTPS server on 127.0.0.1 for the tests, standing in for an update mirror or the website. It
// serves files from memory under their full request path, answers byte ranges itself (so that faults
// such as ignoring a range are possible), never compresses, records every request, and injects faults
// per path. Its certificate comes from the build's development CA; a client trusts it only when given
// CaFile() as extra trust.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
  std::string Range, UserAgent, CacheControl, AcceptEncoding;
  int RemotePort = 0;
  int Status = 0;
};

class TestMirror {
 public:
  TestMirror();
  ~TestMirror();
  TestMirror(const TestMirror&) = delete;
  TestMirror& operator=(const TestMirror&) = delete;

  // The PEM file of the CA that signed the mirror's certificate.
  static std::string CaFile();

  int Port() const { return m_port; }
  // "https://127.0.0.1:<port>" + prefix; a mirror base URL ends with "/".
  std::string Url(const std::string& prefix = "/") const;

  void Put(const std::string& path, std::string bytes, std::string contentType = "application/octet-stream");
  // Puts every entry under `prefix` ("/" or "/file/orvandel-launcher/").
  void PutAll(const std::map<std::string, std::string>& files, const std::string& prefix = "/");
  void Remove(const std::string& path);
  void SetFault(const std::string& path, Fault fault);
  void ClearFaults();

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsFor(const std::string& path) const;
  std::size_t DistinctConnections() const;
  void ClearRequests();

 private:
  struct Entry {
    std::shared_ptr<const std::string> Bytes;
    std::string ContentType;
  };
  void Serve(const void* request, void* response);
  bool SleepWatchingStop(std::chrono::milliseconds delay) const;

  std::unique_ptr<httplib::SSLServer> m_server;
  std::thread m_thread;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  mutable std::mutex m_mutex;
  std::map<std::string, Entry> m_files;
  std::map<std::string, Fault> m_faults;
  std::vector<RecordedRequest> m_requests;
};

}  // namespace orv::tests
