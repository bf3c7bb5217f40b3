#include "core/net/HttpClient.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/PathUtil.h"

namespace orv::launcher::core::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kConnectTimeoutMs = 15'000;
constexpr long kConnectionLifetimeSeconds = 300;
constexpr int kConnectionsPerServer = 8;
// One engine per connection a server may have: each engine keeps at most one connection to a server,
// so the engines together never exceed the limit, and transfers that run at once run on threads of
// their own.
constexpr int kEngines = kConnectionsPerServer;
// Idle connections each engine keeps (both mirrors and the website).
constexpr long kIdleConnectionsKept = 3;
constexpr long kMaxRedirects = 10;
constexpr long kReadBufferBytes = 256 * 1024;
// Body bytes held for a caller that has not taken them yet; above this the transfer pauses, so a slow
// consumer (a disk write) holds back its own transfer only.
constexpr std::size_t kHeldBytesLimit = 512 * 1024;
// A waiting caller is woken once this much has arrived, or this long after the first byte it has not
// seen, or when the exchange ends: one wake-up per batch of records, not one per record.
constexpr std::size_t kWakeBytes = 128 * 1024;
constexpr auto kWakeDelay = std::chrono::milliseconds(2);
constexpr int kIdlePollMs = 1000;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The trust stores of the process, one per extra CA file, each built once and shared by every
// connection of every client: the system's certificates are looked up by hash in the system's
// certificate folder as a handshake needs them, instead of parsing the whole CA bundle for each pool.
class TrustStores {
 public:
  static TrustStores& Instance() {
    static TrustStores stores;
    return stores;
  }

  // The store for the system's certificates (where OpenSSL's environment variables say, else its
  // defaults) and `extraCaFile` (none when empty), or null when a file cannot be loaded; a later call
  // tries again.
  X509_STORE* For(const std::string& extraCaFile) {
    const std::string folder = FromEnvironment(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    const std::string bundle = FromEnvironment(X509_get_default_cert_file_env(), X509_get_default_cert_file());
    const std::string key = folder + '\n' + bundle + '\n' + extraCaFile;
    std::lock_guard lock(m_mutex);
    auto it = m_stores.find(key);
    if (it != m_stores.end()) return it->second;
    X509_STORE* store = Build(folder, bundle, extraCaFile);
    if (store) m_stores.emplace(key, store);
    return store;
  }

  TrustStores(const TrustStores&) = delete;
  TrustStores& operator=(const TrustStores&) = delete;

 private:
  TrustStores() = default;
  ~TrustStores() {
    for (auto& [file, store] : m_stores) X509_STORE_free(store);
  }

  static std::string FromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
  }

  static X509_STORE* Build(const std::string& folder, const std::string& bundle, const std::string& extraCaFile) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    std::error_code ec;
    // Without a hashed folder, the bundle is read once here instead.
    const bool system = std::filesystem::is_directory(folder, ec) ? X509_STORE_load_path(store, folder.c_str()) == 1
                                                                   : X509_STORE_load_file(store, bundle.c_str()) == 1;
    const bool extra = extraCaFile.empty() || X509_STORE_load_file(store, extraCaFile.c_str()) == 1;
    if (!system || !extra) {
      X509_STORE_free(store);
      return nullptr;
    }
    // As libcurl sets up its own stores: a trusted intermediate certificate may end a chain.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
    return store;
  }

  std::mutex m_mutex;
  std::map<std::string, X509_STORE*> m_stores;
};

// Puts the process's shared trust store into a new connection's TLS context (libcurl loads none).
CURLcode UseSharedTrust(CURL*, void* sslctx, void* extraCaFile) {
  X509_STORE* store = TrustStores::Instance().For(*static_cast<const std::string*>(extraCaFile));
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslctx), store);
  return CURLE_OK;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

std::string Seconds(std::chrono::milliseconds ms) { return Invariant::Format(static_cast<std::int64_t>(ms.count() / 1000)); }

// Scheme, host and port of a URL: what a pooled connection is kept for.
std::string ServerOf(const std::string& url) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return url;
  std::string server;
  for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      server += text;
      curl_free(text);
    }
    server += '|';
  }
  return server;
}

// The body buffers of one client, all of the held-bytes limit and reused from transfer to transfer.
// Each is touched whole when it is made: the memory they hold then depends on how many transfers ran
// at once, not on the sizes of the bodies or on how far a slow consumer let a buffer fill, and a
// transfer neither allocates nor faults in pages for its body.
class HeldBuffers {
 public:
  std::vector<char> Rent() {
    {
      std::lock_guard lock(m_mutex);
      if (!m_free.empty()) {
        std::vector<char> buffer = std::move(m_free.back());
        m_free.pop_back();
        return buffer;
      }
    }
    std::vector<char> buffer(kHeldBytesLimit);
    buffer.clear();
    return buffer;
  }

  void Return(std::vector<char>&& buffer) noexcept {
    if (buffer.capacity() < kHeldBytesLimit) return;  // none rented, or given away
    buffer.clear();
    try {
      std::lock_guard lock(m_mutex);
      if (m_free.size() < kKept) m_free.push_back(std::move(buffer));
    } catch (...) {
      // No room to keep it: the buffer is freed instead.
    }
  }

 private:
  // Two per transfer (the one filling and the one the caller works on), for as many transfers as
  // the engines run at once.
  static constexpr std::size_t kKept = 2 * kEngines;
  std::mutex m_mutex;
  std::vector<std::vector<char>> m_free;
};

struct Engine;

// One exchange. An engine thread runs the transfer and fills in the head and the body bytes; the
// calling thread waits for them and runs the caller's handlers.
struct Transfer {
  CURL* Easy = nullptr;  // owned by the engine thread once added
  curl_slist* RequestHeaders = nullptr;
  std::string Range;
  std::string Server;
  Engine* Owner = nullptr;
  HeldBuffers* Buffers = nullptr;  // where Body came from and goes back to
  char ErrorText[CURL_ERROR_SIZE] = {};

  // Engine thread only.
  HttpResponseHead Block;  // the header block being received
  bool HeadPublished = false;
  bool WakeQueued = false;  // on the engine's list of callers to wake after this round

  // Set by the caller when it stops listening: the engine drops the transfer at its next callback.
  std::atomic<bool> Abandoned{false};

  std::mutex Mutex;
  std::condition_variable Changed;
  std::optional<HttpResponseHead> Head;  // the final response head
  std::vector<char> Body;                // bytes the caller has not taken yet
  Clock::time_point FirstUnseen;         // when the oldest of them arrived
  bool Waiting = false;                  // the caller waits on Changed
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
    if (Buffers) Buffers->Return(std::move(Body));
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

size_t OnBodyBytes(char* data, size_t size, size_t count, void* user);

}  // namespace

std::optional<std::string> HttpResponseHead::Header(std::string_view name) const {
  for (const auto& [n, v] : Headers)
    if (PathUtil::EqualsIgnoreCase(n, name)) return v;
  return std::nullopt;
}

namespace {

// One engine: a thread driving one multi handle with its own connection pool, so libcurl never
// touches a connection from two threads (it does not support a connection cache shared between
// threads). Callers talk to it through commands.
struct Engine {
  enum class Command { Add, Abandon, Resume };
  using Released = std::function<void(Transfer&, CURLcode)>;

  CURLM* Multi = nullptr;
  Released OnReleased;  // told of every transfer the engine lets go, before its caller hears of it

  std::mutex CommandsMutex;
  std::vector<std::pair<Command, std::shared_ptr<Transfer>>> Commands;
  bool Stopping = false;
  std::thread Thread;

  // Engine thread only: callers with bytes they have not been woken for.
  std::vector<Transfer*> ToWake;

  explicit Engine(Released released) : OnReleased(std::move(released)) {
    Multi = curl_multi_init();
    if (!Multi) throw HttpException(0, "cannot create the HTTP connection pool");
    curl_multi_setopt(Multi, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
    curl_multi_setopt(Multi, CURLMOPT_MAXCONNECTS, kIdleConnectionsKept);
    Thread = std::thread([this] { Run(); });
  }

  ~Engine() {
    {
      std::lock_guard lock(CommandsMutex);
      Stopping = true;
    }
    curl_multi_wakeup(Multi);
    Thread.join();
    curl_multi_cleanup(Multi);
  }

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void Post(Command command, std::shared_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(CommandsMutex);
      Commands.emplace_back(command, std::move(transfer));
    }
    curl_multi_wakeup(Multi);
  }

  // Called with the transfer's lock held, on the engine thread.
  void QueueWake(Transfer& t) {
    if (t.WakeQueued) return;
    t.WakeQueued = true;
    ToWake.push_back(&t);
  }

  // Wakes the callers whose batch is due; returns how long until the next one is, at most `limitMs`.
  int WakeDue(int limitMs) {
    const auto now = Clock::now();
    int next = limitMs;
    std::size_t kept = 0;
    for (Transfer* t : ToWake) {
      std::lock_guard lock(t->Mutex);
      if (!t->Waiting || t->Body.empty()) {
        t->WakeQueued = false;
        continue;
      }
      const auto due = t->FirstUnseen + kWakeDelay;
      if (due <= now) {
        t->WakeQueued = false;
        t->Waiting = false;
        t->Changed.notify_all();
        continue;
      }
      next = std::min(next, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count()));
      ToWake[kept++] = t;
    }
    ToWake.resize(kept);
    return next;
  }

  void Drop(std::map<CURL*, std::shared_ptr<Transfer>>& active, std::shared_ptr<Transfer> t, CURLcode result) {
    active.erase(t->Easy);
    curl_multi_remove_handle(Multi, t->Easy);
    curl_easy_cleanup(t->Easy);
    t->Easy = nullptr;
    if (t->WakeQueued) {
      std::erase(ToWake, t.get());
      t->WakeQueued = false;
    }
    OnReleased(*t, result);
    t->Finish(result);
  }

  void Run() {
    std::map<CURL*, std::shared_ptr<Transfer>> active;
    int pollMs = kIdlePollMs;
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
              OnReleased(*t, CURLE_FAILED_INIT);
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
      pollMs = WakeDue(kIdlePollMs);
      curl_multi_poll(Multi, nullptr, 0, pollMs, nullptr);
    }
  }
};

size_t OnBodyBytes(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (t.Abandoned.load(std::memory_order_relaxed) || !t.HeadPublished) return 0;
  std::lock_guard lock(t.Mutex);
  if (!t.Body.empty() && t.Body.size() + length > kHeldBytesLimit) {
    t.Paused = true;
    return CURL_WRITEFUNC_PAUSE;  // libcurl keeps these bytes and offers them again on resume
  }
  if (t.Body.empty()) t.FirstUnseen = Clock::now();
  t.Body.insert(t.Body.end(), data, data + length);
  if (!t.Waiting) return length;  // the caller is busy with earlier bytes and looks again by itself
  if (t.Body.size() >= kWakeBytes) {
    t.Waiting = false;  // woken once; it takes everything there is when it runs
    t.Changed.notify_all();
  } else {
    t.Owner->QueueWake(t);
  }
  return length;
}

}  // namespace

// The engines, started as transfers need them, and the assignment of transfers to them.
struct HttpClient::Shared {
  CURLSH* Sessions = nullptr;  // TLS sessions and name lookups, shared by all engines
  std::array<std::mutex, CURL_LOCK_DATA_LAST> Locks;

  // What an engine is doing with one server.
  struct ServerUse {
    int Active = 0;     // transfers assigned and not yet released
    bool Warm = false;  // the last one ended well, so a connection is probably pooled
  };
  struct Slot {
    std::unique_ptr<net::Engine> Runner;
    int Active = 0;
    std::map<std::string, ServerUse> Servers;
  };
  std::mutex AssignMutex;
  HeldBuffers Buffers;  // outlives the engines, which may hold the last reference to a transfer
  std::array<Slot, kEngines> Slots;

  Shared() {
    Sessions = curl_share_init();
    if (!Sessions) throw HttpException(0, "cannot create the HTTP connection pool");
    curl_share_setopt(Sessions, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(Sessions, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(Sessions, CURLSHOPT_USERDATA, this);
    curl_share_setopt(Sessions, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(Sessions, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }

  ~Shared() {
    for (auto& slot : Slots) slot.Runner.reset();
    curl_share_cleanup(Sessions);
  }

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->Locks[static_cast<size_t>(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->Locks[static_cast<size_t>(data)].unlock();
  }

  // Picks the engine for a transfer to `server`: one with no transfer to that server if any, then the
  // least busy, then one that probably holds an idle connection to it, then one already running.
  Engine& Assign(Transfer& t) {
    std::lock_guard lock(AssignMutex);
    std::size_t best = 0;
    std::tuple<int, int, bool, bool> bestKey{};
    for (std::size_t i = 0; i < Slots.size(); ++i) {
      const Slot& slot = Slots[i];
      auto it = slot.Servers.find(t.Server);
      const ServerUse use = it == slot.Servers.end() ? ServerUse{} : it->second;
      const std::tuple<int, int, bool, bool> key{use.Active, slot.Active, !use.Warm, !slot.Runner};
      if (i == 0 || key < bestKey) {
        best = i;
        bestKey = key;
      }
    }
    Slot& slot = Slots[best];
    if (!slot.Runner) {
      const std::size_t index = best;
      slot.Runner = std::make_unique<Engine>([this, index](Transfer& done, CURLcode result) { Release(index, done, result); });
    }
    ++slot.Active;
    ++slot.Servers[t.Server].Active;
    t.Owner = slot.Runner.get();
    return *slot.Runner;
  }

  void Release(std::size_t index, Transfer& t, CURLcode result) {
    std::lock_guard lock(AssignMutex);
    Slot& slot = Slots[index];
    --slot.Active;
    ServerUse& use = slot.Servers[t.Server];
    --use.Active;
    use.Warm = result == CURLE_OK;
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
  t->Buffers = &m_shared->Buffers;
  t->Body = m_shared->Buffers.Rent();
  CURL* e = t->Easy;
  t->Server = ServerOf(request.Url);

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
  // libcurl loads no certificates of its own: every connection gets the process's shared trust store
  // (the system's certificates and the extra CA file) from the context callback.
  curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &UseSharedTrust);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &m_settings.ExtraCaFile);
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

  Engine& engine = m_shared->Assign(*t);
  engine.Post(Engine::Command::Add, t);
  // However this call ends, a transfer still running is dropped at once, and the body buffer of one
  // that has ended goes back to the pool now rather than when the engine lets go of the transfer, so
  // that the caller's next transfer finds it there.
  struct Abandon {
    Engine& Owner;
    const std::shared_ptr<Transfer>& T;
    ~Abandon() {
      {
        std::lock_guard lock(T->Mutex);
        if (T->Done) {
          T->Buffers->Return(std::move(T->Body));
          return;
        }
      }
      T->Abandoned = true;
      Owner.Post(Engine::Command::Abandon, T);
    }
  } abandon{engine, t};
  Transfer* raw = t.get();
  auto wake = cancel.Register([raw] {
    std::lock_guard lock(raw->Mutex);
    raw->Cancelled = true;
    raw->Changed.notify_all();
  });

  // Waits until `ready`, cancellation or `deadline`; false when the deadline passed first.
  auto waitFor = [&](std::unique_lock<std::mutex>& lock, auto ready, std::optional<Clock::time_point> deadline) {
    auto any = [&] { return t->Cancelled || ready(); };
    if (any()) return true;
    t->Waiting = true;
    bool inTime = true;
    if (!deadline) t->Changed.wait(lock, any);
    else inTime = t->Changed.wait_until(lock, *deadline, any);
    t->Waiting = false;
    return inTime;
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

  // Swapped with the transfer's buffer each round, so both keep their capacity and no byte is copied
  // twice.
  struct Taken {
    HeldBuffers& Pool;
    std::vector<char> Bytes;
    ~Taken() { Pool.Return(std::move(Bytes)); }
  } held{m_shared->Buffers, m_shared->Buffers.Rent()};
  std::vector<char>& taken = held.Bytes;
  for (;;) {
    bool resume = false;
    {
      std::unique_lock lock(t->Mutex);
      const bool inTime = waitFor(lock, [&] { return !t->Body.empty() || t->Done; }, deadlineAfter(request.NoDataLimit));
      if (t->Cancelled) throw OperationCanceledException();
      if (t->Body.empty()) {
        if (!inTime) throw StallException(true, "no data for " + Seconds(*request.NoDataLimit) + "s");
        if (t->Result != CURLE_OK) throw HttpException(0, t->FailureText());
        return;
      }
      taken.clear();
      taken.swap(t->Body);
      resume = std::exchange(t->Paused, false);
    }
    if (resume) engine.Post(Engine::Command::Resume, t);
    onBody(taken.data(), taken.size());
  }
}

}  // namespace orv::launcher::core::net
