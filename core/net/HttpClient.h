#pragma once
// The launcher's one HTTP client: HTTPS only (redirects too), certificates always checked, connections
// pooled and shared by every thread (at most eight to one server, at most five minutes old, 15 s to
// connect), bodies delivered exactly as the server sent them (no content decoding, no Accept-Encoding),
// and no overall time-out: each caller bounds its own requests through its cancellation token and the
// inactivity limits of the request. The response status and headers are handed to the caller before
// any body byte is consumed, so it can decide what to do with the body.
//
// Up to eight engine threads per client run the transfers, each keeping at most one connection to a
// server, so transfers that run at once (four downloads, the feed) do not share one core for their TLS
// and receiving. Send blocks its calling thread and runs the handlers there, so a slow handler (a disk
// write) holds back only its own transfer; body bytes reach it in batches, not one TLS record at a
// time. A request beyond the eighth to one server waits for a free connection (inside its no-answer
// limit). All connections of the process share one trust store per extra CA file.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Cancellation.h"

namespace orv::launcher::core::net {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string Url;
  // Extra request headers; one named Cache-Control replaces the client's default "no-transform".
  HttpHeaders Headers;
  // Asks for the bytes from this offset to the end ("Range: bytes=N-").
  std::optional<std::int64_t> RangeFrom;
  // Fails with StallException when no complete response head arrived this long after the start.
  std::optional<std::chrono::milliseconds> NoAnswerLimit;
  // Fails with StallException when the body is silent this long: the time the call waits for the next
  // bytes, each wait counted afresh; time spent in the caller's own handlers does not count.
  std::optional<std::chrono::milliseconds> NoDataLimit;
};

// The final response head (after followed redirects), before any body byte.
struct HttpResponseHead {
  int Status = 0;
  std::optional<std::int64_t> ContentLength;
  HttpHeaders Headers;
  // The value of the first header of this name (ignoring case), or none.
  std::optional<std::string> Header(std::string_view name) const;
};

struct HttpClientSettings {
  std::string UserAgent;
  // A PEM file of extra trusted certificates, added to the system's trust store; empty for none.
  std::string ExtraCaFile;
};

class HttpClient {
 public:
  // An inactivity limit of the request ran out; HeadersSeen tells "no data" from "no answer".
  class StallException : public std::runtime_error {
   public:
    StallException(bool headersSeen, const std::string& message)
        : std::runtime_error(message), m_headersSeen(headersSeen) {}
    bool HeadersSeen() const noexcept { return m_headersSeen; }

   private:
    bool m_headersSeen;
  };

  // Decides on a response head: true reads the body, false ends the exchange without reading it.
  using HeadHandler = std::function<bool(const HttpResponseHead&)>;
  // Receives body bytes as they arrive.
  using BodyHandler = std::function<void(const char* data, std::size_t size)>;

  explicit HttpClient(HttpClientSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpClientSettings& Settings() const { return m_settings; }

  // Runs one GET exchange; the handlers run on the calling thread. What a handler throws ends the
  // exchange and is rethrown here. The client must outlive every call. Failures:
  // OperationCanceledException as soon as `cancel` fires, StallException for the request's inactivity
  // limits, HttpException (status 0) for connection, TLS and protocol errors, including a body shorter
  // than its declared length (after the bytes that did arrive were handed over).
  void Send(const HttpRequest& request, const HeadHandler& onHead, const BodyHandler& onBody,
            const CancellationToken& cancel);

  // Throws HttpException "Response status code does not indicate success: N" unless 200 to 299.
  static void EnsureSuccess(const HttpResponseHead& head);

 private:
  struct Shared;
  HttpClientSettings m_settings;
  std::unique_ptr<Shared> m_shared;
};

}  // namespace orv::launcher::core::net
