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
#include <set>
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
    Chunked,            // send the body in chunks without a declared length; with a `Delay`, keep the
                        // body open that long after the last byte instead of ending it
    Hold,               // hold the request before its headers until Release() (or the mirror stops)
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

  // Paths of the requests that reached a Hold fault, in order of arrival (also once released).
  std::vector<std::string> Held() const;
  // Lets every held request and every later one of a Hold fault go on: all of them, or those of `path`.
  void Release();
  void Release(const std::string& path);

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
  std::atomic<bool> m_released{false};
  mutable std::mutex m_mutex;
  std::map<std::string, Entry> m_files;
  std::map<std::string, Fault> m_faults;
  std::vector<RecordedRequest> m_requests;
  std::vector<std::string> m_held;
  std::set<std::string> m_releasedPaths;
};

}  // namespace orv::tests
