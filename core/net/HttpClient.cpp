#include "core/net/HttpClient.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <atomic>
#include <mutex>

#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/PathUtil.h"

namespace orv::launcher::core::net {

namespace {

using Clock = std::chrono::steady_clock;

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

struct Exchange {
  const HttpClient::HeadHandler* OnHead = nullptr;
  const HttpClient::BodyHandler* OnBody = nullptr;
  CURL* Easy = nullptr;
  HttpResponseHead Block;  // the header block being received
  bool HeadSeen = false;
  bool Declined = false;   // the head handler chose not to read the body
  std::exception_ptr HandlerError;
  Clock::time_point LastData;
};

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  if (line.rfind("HTTP/", 0) == 0) {  // a new header block begins
    x.Block = HttpResponseHead{};
    auto space = line.find(' ');
    if (space != std::string_view::npos)
      x.Block.Status = Invariant::ParseInt32(line.substr(space + 1, 3)).value_or(0);
    return length;
  }
  if (Trim(line).empty()) {  // the block ends
    char* redirectUrl = nullptr;
    curl_easy_getinfo(x.Easy, CURLINFO_REDIRECT_URL, &redirectUrl);
    const int status = x.Block.Status;
    if (status < 200 || (status >= 300 && status < 400 && redirectUrl)) return length;  // not the final answer
    x.HeadSeen = true;
    x.LastData = Clock::now();
    try {
      if (!(*x.OnHead)(x.Block)) {
        x.Declined = true;
        return 0;
      }
    } catch (...) {
      x.HandlerError = std::current_exception();
      return 0;
    }
    return length;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name = Trim(line.substr(0, colon));
    std::string value = Trim(line.substr(colon + 1));
    if (PathUtil::EqualsIgnoreCase(name, "Content-Length")) x.Block.ContentLength = Invariant::ParseInt64(value);
    x.Block.Headers.emplace_back(std::move(name), std::move(value));
  }
  return length;
}

size_t OnBodyBytes(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  if (x.Declined || x.HandlerError || !x.HeadSeen) return 0;
  x.LastData = Clock::now();
  try {
    (*x.OnBody)(data, length);
  } catch (...) {
    x.HandlerError = std::current_exception();
    return 0;
  }
  return length;
}

std::string Seconds(std::chrono::milliseconds ms) { return Invariant::Format(static_cast<std::int64_t>(ms.count() / 1000)); }

}  // namespace

std::optional<std::string> HttpResponseHead::Header(std::string_view name) const {
  for (const auto& [n, v] : Headers)
    if (PathUtil::EqualsIgnoreCase(n, name)) return v;
  return std::nullopt;
}

// The connection pool, DNS cache and TLS sessions shared by every exchange of one client.
struct HttpClient::Shared {
  CURLSH* Handle = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> Locks;

  Shared() {
    Handle = curl_share_init();
    curl_share_setopt(Handle, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(Handle, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(Handle, CURLSHOPT_USERDATA, this);
    curl_share_setopt(Handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(Handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(Handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Shared() { curl_share_cleanup(Handle); }

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->Locks[static_cast<size_t>(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->Locks[static_cast<size_t>(data)].unlock();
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
  std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) throw HttpException(0, "cannot create an HTTP request");
  CURL* e = easy.get();

  bool ownCacheControl = false;
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.Headers) {
    if (PathUtil::EqualsIgnoreCase(name, "Cache-Control")) ownCacheControl = true;
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  if (!ownCacheControl) headers = curl_slist_append(headers, "Cache-Control: no-transform");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(headers, curl_slist_free_all);

  Exchange x;
  x.OnHead = &onHead;
  x.OnBody = &onBody;
  x.Easy = e;
  char errorText[CURL_ERROR_SIZE] = {};
  const std::string range = request.RangeFrom ? Invariant::Format(*request.RangeFrom) + "-" : std::string();

  curl_easy_setopt(e, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_SHARE, m_shared->Handle);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, m_settings.UserAgent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  curl_easy_setopt(e, CURLOPT_MAXLIFETIME_CONN, 300L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBodyBytes);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &x);
  if (!range.empty()) curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
  if (!m_settings.ExtraCaFile.empty()) {
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &AddExtraTrust);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &m_settings.ExtraCaFile);
  }

  std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi(curl_multi_init(), curl_multi_cleanup);
  curl_multi_add_handle(multi.get(), e);
  enum class Stop { None, Cancelled, NoAnswer, NoData } stop = Stop::None;
  {
    // Wakes the poll below at once when the caller cancels.
    CURLM* m = multi.get();
    auto wake = cancel.Register([m] { curl_multi_wakeup(m); });
    const auto start = Clock::now();
    for (int running = 1;;) {
      curl_multi_perform(multi.get(), &running);
      if (!running) break;
      if (cancel.IsCancellationRequested()) {
        stop = Stop::Cancelled;
        break;
      }
      const auto now = Clock::now();
      if (!x.HeadSeen && request.NoAnswerLimit && now - start >= *request.NoAnswerLimit) {
        stop = Stop::NoAnswer;
        break;
      }
      if (x.HeadSeen && request.NoDataLimit && now - x.LastData >= *request.NoDataLimit) {
        stop = Stop::NoData;
        break;
      }
      curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
    }
  }
  CURLcode result = CURLE_OK;
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) result = msg->data.result;
  curl_multi_remove_handle(multi.get(), e);

  if (x.HandlerError) std::rethrow_exception(x.HandlerError);
  switch (stop) {
    case Stop::Cancelled: throw OperationCanceledException();
    case Stop::NoAnswer: throw StallException(false, "no answer for " + Seconds(*request.NoAnswerLimit) + "s");
    case Stop::NoData: throw StallException(true, "no data for " + Seconds(*request.NoDataLimit) + "s");
    case Stop::None: break;
  }
  if (x.Declined) return;
  if (result != CURLE_OK) {
    std::string message = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(result));
    throw HttpException(0, message);
  }
  if (!x.HeadSeen) throw HttpException(0, "no response");
}

}  // namespace orv::launcher::core::net
