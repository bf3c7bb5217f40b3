#include "core/net/HttpClient.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/PathUtil.h"

namespace orv::launcher::core::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kConnectTimeoutMs = 15'000;
constexpr long kConnectionLifetimeSeconds = 300;
constexpr long kConnectionsPerServer = 8;
// Idle connections the pool keeps (both mirrors and the website at eight each).
constexpr long kIdleConnectionsKept = 24;
constexpr long kMaxRedirects = 10;
constexpr long kReadBufferBytes = 256 * 1024;
// Body bytes held for a caller that has not taken them yet; above this the transfer pauses, so a slow
// consumer (a disk write) holds back its own transfer only.
constexpr std::size_t kHeldBytesLimit = 1024 * 1024;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Adds the extra CA file to the trust store that libcurl built from the system's certificates.
CURLcode AddExtraTrust(CURL*, void* sslctx, void* file) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
  return X509_STORE_load_file(store, static_cast<const std::string*>(file)->c_str()) == 1 ? CURLE_OK
                                                                                          : CURLE_SSL_CACERT_BADFILE;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

std::string Seconds(std::chrono::milliseconds ms) { return Invariant::Format(static_cast<std::int64_t>(ms.count() / 1000)); }

// One exchange. The engine thread runs the transfer and fills in the head and the body chunks; the
// calling thread waits for them and runs the caller's handlers.
struct Transfer {
  CURL* Easy = nullptr;  // owned by the engine thread once added
  curl_slist* RequestHeaders = nullptr;
  std::string Range;
  char ErrorText[CURL_ERROR_SIZE] = {};

  // Engine thread only.
  HttpResponseHead Block;  // the header block being received
  bool HeadPublished = false;

  // Set by the caller when it stops listening: the engine drops the transfer at its next callback.
  std::atomic<bool> Abandoned{false};

  std::mutex Mutex;
  std::condition_variable Changed;
  std::optional<HttpResponseHead> Head;  // the final response head
  std::deque<std::string> Chunks;
  std::size_t Held = 0;
  bool Paused = false;
  bool Done = false;
  CURLcode Result = CURLE_OK;
  bool Cancelled = false;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (Easy) curl_easy_cleanup(Easy);
    curl_slist_free_all(RequestHeaders);
  }

  void Finish(CURLcode result) {
    std::lock_guard lock(Mutex);
    if (Done) return;
    Done = true;
    Result = result;
    Changed.notify_all();
  }

  std::string FailureText() const {
    return ErrorText[0] ? std::string(ErrorText) : std::string(curl_easy_strerror(Result));
  }
};

// A 3xx block that libcurl follows (it has a Location) is not the answer the caller waits for.
bool IsFollowedRedirect(const HttpResponseHead& block) {
  if (block.Status < 300 || block.Status > 399) return false;
  auto location = block.Header("Location");
  return location && !location->empty();
}

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (t.Abandoned.load(std::memory_order_relaxed)) return 0;
  if (t.HeadPublished) return length;  // trailers of a chunked body
  std::string_view line(data, length);
  if (line.rfind("HTTP/", 0) == 0) {  // a new header block begins
    t.Block = HttpResponseHead{};
    auto space = line.find(' ');
    if (space != std::string_view::npos)
      t.Block.Status = Invariant::ParseInt32(line.substr(space + 1, 3)).value_or(0);
    return length;
  }
  if (Trim(line).empty()) {  // the block ends
    if (t.Block.Status < 200 || IsFollowedRedirect(t.Block)) return length;
    t.HeadPublished = true;
    std::lock_guard lock(t.Mutex);
    t.Head = std::move(t.Block);
    t.Changed.notify_all();
    return length;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name = Trim(line.substr(0, colon));
    std::string value = Trim(line.substr(colon + 1));
    if (PathUtil::EqualsIgnoreCase(name, "Content-Length")) t.Block.ContentLength = Invariant::ParseInt64(value);
    t.Block.Headers.emplace_back(std::move(name), std::move(value));
  }
  return length;
}

size_t OnBodyBytes(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (t.Abandoned.load(std::memory_order_relaxed) || !t.HeadPublished) return 0;
  std::lock_guard lock(t.Mutex);
  if (t.Held >= kHeldBytesLimit) {
    t.Paused = true;
    return CURL_WRITEFUNC_PAUSE;  // libcurl keeps these bytes and offers them again on resume
  }
  t.Chunks.emplace_back(data, length);
  t.Held += length;
  t.Changed.notify_all();
  return length;
}

}  // namespace

std::optional<std::string> HttpResponseHead::Header(std::string_view name) const {
  for (const auto& [n, v] : Headers)
    if (PathUtil::EqualsIgnoreCase(n, name)) return v;
  return std::nullopt;
}

// The engine: one thread drives one multi handle that owns the connection pool, so connections are
// reused by every calling thread without libcurl ever touching a connection from two threads (libcurl
// does not support a connection cache shared between threads). Callers talk to it through commands.
struct HttpClient::Shared {
  enum class Command { Add, Abandon, Resume };

  CURLM* Multi = nullptr;
  CURLSH* Sessions = nullptr;  // TLS sessions for resumption, touched also where an easy handle is freed
  std::array<std::mutex, CURL_LOCK_DATA_LAST> Locks;

  std::mutex CommandsMutex;
  std::vector<std::pair<Command, std::shared_ptr<Transfer>>> Commands;
  bool Stopping = false;
  std::thread Thread;

  Shared() {
    Multi = curl_multi_init();
    Sessions = curl_share_init();
    if (!Multi || !Sessions) {
      curl_multi_cleanup(Multi);
      curl_share_cleanup(Sessions);
      throw HttpException(0, "cannot create the HTTP connection pool");
    }
    curl_multi_setopt(Multi, CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerServer);
    curl_multi_setopt(Multi, CURLMOPT_MAXCONNECTS, kIdleConnectionsKept);
    curl_share_setopt(Sessions, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(Sessions, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(Sessions, CURLSHOPT_USERDATA, this);
    curl_share_setopt(Sessions, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    Thread = std::thread([this] { Run(); });
  }

  ~Shared() {
    {
      std::lock_guard lock(CommandsMutex);
      Stopping = true;
    }
    curl_multi_wakeup(Multi);
    Thread.join();
    curl_multi_cleanup(Multi);
    curl_share_cleanup(Sessions);
  }

  void Post(Command command, std::shared_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(CommandsMutex);
      Commands.emplace_back(command, std::move(transfer));
    }
    curl_multi_wakeup(Multi);
  }

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->Locks[static_cast<size_t>(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->Locks[static_cast<size_t>(data)].unlock();
  }

  void Drop(std::map<CURL*, std::shared_ptr<Transfer>>& active, std::shared_ptr<Transfer> t, CURLcode result) {
    active.erase(t->Easy);
    curl_multi_remove_handle(Multi, t->Easy);
    curl_easy_cleanup(t->Easy);
    t->Easy = nullptr;
    t->Finish(result);
  }

  void Run() {
    std::map<CURL*, std::shared_ptr<Transfer>> active;
    for (;;) {
      std::vector<std::pair<Command, std::shared_ptr<Transfer>>> commands;
      bool stopping = false;
      {
        std::lock_guard lock(CommandsMutex);
        commands.swap(Commands);
        stopping = Stopping;
      }
      for (auto& [command, t] : commands) {
        const bool isActive = t->Easy && active.count(t->Easy) > 0;
        switch (command) {
          case Command::Add:
            if (curl_multi_add_handle(Multi, t->Easy) == CURLM_OK) {
              active.emplace(t->Easy, t);
            } else {
              curl_easy_cleanup(t->Easy);
              t->Easy = nullptr;
              t->Finish(CURLE_FAILED_INIT);
            }
            break;
          case Command::Abandon:
            if (isActive) Drop(active, t, CURLE_ABORTED_BY_CALLBACK);
            break;
          case Command::Resume:
            if (isActive) curl_easy_pause(t->Easy, CURLPAUSE_CONT);
            break;
        }
      }
      if (stopping) {
        while (!active.empty()) Drop(active, active.begin()->second, CURLE_ABORTED_BY_CALLBACK);
        return;
      }
      int running = 0;
      curl_multi_perform(Multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(Multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = active.find(msg->easy_handle);
        if (it == active.end()) continue;
        const CURLcode result = msg->data.result;
        auto t = it->second;
        Drop(active, t, result);
      }
      curl_multi_poll(Multi, nullptr, 0, 1000, nullptr);
    }
  }
};

HttpClient::HttpClient(HttpClientSettings settings) : m_settings(std::move(settings)) {
  GlobalInit();
  m_shared = std::make_unique<Shared>();
}

HttpClient::~HttpClient() = default;

void HttpClient::EnsureSuccess(const HttpResponseHead& head) {
  if (head.Status < 200 || head.Status > 299)
    throw HttpException(head.Status, "Response status code does not indicate success: " + Invariant::Format(head.Status));
}

void HttpClient::Send(const HttpRequest& request, const HeadHandler& onHead, const BodyHandler& onBody,
                      const CancellationToken& cancel) {
  cancel.ThrowIfCancellationRequested();
  const auto start = Clock::now();
  auto t = std::make_shared<Transfer>();
  t->Easy = curl_easy_init();
  if (!t->Easy) throw HttpException(0, "cannot create an HTTP request");
  CURL* e = t->Easy;

  bool ownCacheControl = false;
  for (const auto& [name, value] : request.Headers) {
    if (PathUtil::EqualsIgnoreCase(name, "Cache-Control")) ownCacheControl = true;
    t->RequestHeaders = curl_slist_append(t->RequestHeaders, (name + ": " + value).c_str());
  }
  if (!ownCacheControl) t->RequestHeaders = curl_slist_append(t->RequestHeaders, "Cache-Control: no-transform");
  if (request.RangeFrom) t->Range = Invariant::Format(*request.RangeFrom) + "-";

  curl_easy_setopt(e, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_SHARE, m_shared->Sessions);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, m_settings.UserAgent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->RequestHeaders);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(e, CURLOPT_MAXLIFETIME_CONN, kConnectionLifetimeSeconds);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // The system's trust comes from its CA bundle alone (the certificate folder holds the same
  // certificates); with no folder set, libcurl parses the bundle once for the pool instead of for every
  // new connection.
  curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  // A proxy's own "200 Connection established" must never read as the server's answer.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReadBufferBytes);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->ErrorText);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBodyBytes);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  if (!t->Range.empty()) curl_easy_setopt(e, CURLOPT_RANGE, t->Range.c_str());
  if (!m_settings.ExtraCaFile.empty()) {
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &AddExtraTrust);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &m_settings.ExtraCaFile);
  }

  m_shared->Post(Shared::Command::Add, t);
  // However this call ends, a transfer still running is dropped at once.
  struct Abandon {
    Shared& Engine;
    const std::shared_ptr<Transfer>& T;
    ~Abandon() {
      {
        std::lock_guard lock(T->Mutex);
        if (T->Done) return;
      }
      T->Abandoned = true;
      Engine.Post(Shared::Command::Abandon, T);
    }
  } abandon{*m_shared, t};
  Transfer* raw = t.get();
  auto wake = cancel.Register([raw] {
    std::lock_guard lock(raw->Mutex);
    raw->Cancelled = true;
    raw->Changed.notify_all();
  });

  // Waits until `ready`, cancellation or `deadline`; false when the deadline passed first.
  auto waitFor = [&](std::unique_lock<std::mutex>& lock, auto ready, std::optional<Clock::time_point> deadline) {
    auto any = [&] { return t->Cancelled || ready(); };
    if (!deadline) {
      t->Changed.wait(lock, any);
      return true;
    }
    return t->Changed.wait_until(lock, *deadline, any);
  };
  auto deadlineAfter = [](const std::optional<std::chrono::milliseconds>& limit) -> std::optional<Clock::time_point> {
    if (!limit) return std::nullopt;
    return Clock::now() + *limit;
  };

  HttpResponseHead head;
  {
    std::unique_lock lock(t->Mutex);
    const auto deadline = request.NoAnswerLimit ? std::optional(start + *request.NoAnswerLimit) : std::nullopt;
    const bool inTime = waitFor(lock, [&] { return t->Head.has_value() || t->Done; }, deadline);
    if (t->Cancelled) throw OperationCanceledException();
    if (!inTime) throw StallException(false, "no answer for " + Seconds(*request.NoAnswerLimit) + "s");
    if (!t->Head) throw HttpException(0, t->Result == CURLE_OK ? std::string("no response") : t->FailureText());
    head = *t->Head;
  }
  if (!onHead(head)) return;

  for (;;) {
    std::deque<std::string> chunks;
    bool resume = false;
    {
      std::unique_lock lock(t->Mutex);
      const bool inTime = waitFor(lock, [&] { return !t->Chunks.empty() || t->Done; }, deadlineAfter(request.NoDataLimit));
      if (t->Cancelled) throw OperationCanceledException();
      if (t->Chunks.empty()) {
        if (!inTime) throw StallException(true, "no data for " + Seconds(*request.NoDataLimit) + "s");
        if (t->Result != CURLE_OK) throw HttpException(0, t->FailureText());
        return;
      }
      chunks.swap(t->Chunks);
      t->Held = 0;
      resume = std::exchange(t->Paused, false);
    }
    if (resume) m_shared->Post(Shared::Command::Resume, t);
    for (const auto& chunk : chunks) onBody(chunk.data(), chunk.size());
  }
}

}  // namespace orv::launcher::core::net
