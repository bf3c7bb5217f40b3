#include "core/feed/FeedClient.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <system_error>
#include <utility>

#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/Log.h"
#include "core/PathUtil.h"
#include "core/feed/FeedJson.h"
#include "core/io/FileHandle.h"
#include "core/io/SafeFs.h"
#include "core/io/Sha256Hasher.h"
#include "core/net/HttpClient.h"

namespace orv::launcher::core::feed {

namespace fs = std::filesystem;

namespace {

constexpr const char* FeedFileName = "feed.json";
constexpr const char* ImagesFolderName = "images";

bool IsAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The parts of an absolute https address that a picture download needs.
struct HttpsUrl {
  // The path, without query and fragment; "" when the address has none.
  std::string_view Path;
};

// Reads `url` as an absolute URI with the scheme https (in any letter case) and a host. None for a
// relative reference, another scheme, a missing host and for control characters anywhere.
std::optional<HttpsUrl> ParseHttpsUrl(std::string_view url) {
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  }
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  std::size_t colon = 0;
  while (colon < url.size() && (IsAsciiAlpha(url[colon]) || (colon > 0 && (IsAsciiDigit(url[colon]) ||
                                                                           url[colon] == '+' || url[colon] == '-' ||
                                                                           url[colon] == '.'))))
    ++colon;
  if (colon == 0 || colon >= url.size() || url[colon] != ':') return std::nullopt;
  if (!PathUtil::EqualsIgnoreCase(url.substr(0, colon), "https")) return std::nullopt;

  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  const std::size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    host = host.substr(0, host.find(']') == std::string_view::npos ? host.size() : host.find(']') + 1);
  } else if (const std::size_t portColon = host.find(':'); portColon != std::string_view::npos) {
    host = host.substr(0, portColon);
  }
  if (host.empty()) return std::nullopt;

  HttpsUrl parsed;
  if (authorityEnd != std::string_view::npos) {
    const std::string_view afterAuthority = rest.substr(authorityEnd);
    parsed.Path = afterAuthority.substr(0, afterAuthority.find_first_of("?#"));
  }
  return parsed;
}

// The extension of the last segment of `path` with its dot, or "" when the segment has no dot or ends
// with one.
std::string_view ExtensionOf(std::string_view path) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i] == '.') return i + 1 == path.size() ? std::string_view() : path.substr(i);
    if (path[i] == '/' || path[i] == '\\') break;
  }
  return {};
}

// The failures a fetch or a picture download turns into none: the network's, the document's, a
// cancellation (the time-out's, unless the caller cancelled too) and the file system's. Denied access
// is left to propagate like every other error.
template <class Body>
auto Tolerating(const CancellationToken& callers, Body&& body, const std::function<void(const std::exception&)>& onFailure)
    -> decltype(body()) {
  try {
    return body();
  } catch (const IoException& e) {
    if (e.Kind() == IoErrorKind::AccessDenied || callers.IsCancellationRequested()) throw;
    onFailure(e);
  } catch (const HttpException& e) {
    if (callers.IsCancellationRequested()) throw;
    onFailure(e);
  } catch (const net::HttpClient::StallException& e) {
    if (callers.IsCancellationRequested()) throw;
    onFailure(e);
  } catch (const OperationCanceledException& e) {
    if (callers.IsCancellationRequested()) throw;
    onFailure(e);
  } catch (const JsonException& e) {
    if (callers.IsCancellationRequested()) throw;
    onFailure(e);
  } catch (const InvalidDataException& e) {
    if (callers.IsCancellationRequested()) throw;
    onFailure(e);
  }
  return std::nullopt;
}

// Raised from the body handler to stop reading a picture that is over the size limit.
struct TooLarge {};

IoException InUse(const fs::path& staging) {
  return IoException(IoErrorKind::Other, "'" + staging.string() + "' is in use");
}

// Takes the lock of a staging file without waiting; false when another download holds it.
bool TryLock(const io::FileHandle& file) {
  if (::flock(file.Get(), LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  ThrowIo(errno, "lock", file.Path());
}

// Writes `bytes` to `staging` and moves it over `destination`. The staging file is locked while it is
// written and moved, so two downloads of one picture at the same time cannot mix their writes: the
// later one fails as the file being in use (the way the file's sharing mode refuses it on Windows).
// A file at the staging name that nobody holds (a leftover, or a link planted there) is removed and
// the staging file made afresh, so a link there is never written through.
void WriteThroughStaging(const fs::path& staging, const fs::path& destination, std::string_view bytes) {
  // Held until the new file is locked, so that no other download takes the name meanwhile.
  io::FileHandle current;
  try {
    current = io::FileHandle::Open(staging, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  } catch (const IoException& e) {
    // No file there, or a link: nobody's download.
    if (e.Kind() != IoErrorKind::FileNotFound && e.Kind() != IoErrorKind::Other) throw;
  }
  if (current.IsOpen() && !TryLock(current)) throw InUse(staging);
  if (::unlink(staging.c_str()) != 0 && errno != ENOENT) ThrowIo(errno, "delete", staging);
  io::FileHandle out;
  try {
    out = io::FileHandle::Open(staging, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  } catch (const IoException&) {
    struct stat st {};
    if (::lstat(staging.c_str(), &st) == 0) throw InUse(staging);  // another download made it first
    throw;
  }
  if (!TryLock(out)) throw InUse(staging);
  // Another download may have replaced this file at the name between its creation and the lock.
  struct stat opened {}, named {};
  if (::fstat(out.Get(), &opened) != 0) ThrowIo(errno, "stat", staging);
  if (::lstat(staging.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev)
    throw InUse(staging);
  out.WriteAll(bytes);
  out.Sync();
  io::SafeFs::MoveReplace(staging, destination);
  out.Close();
}

}  // namespace

FeedClient::FeedClient(std::shared_ptr<net::HttpClient> http, LauncherConfig config, fs::path cacheFolder)
    : FeedClient(std::move(http), std::move(config), std::move(cacheFolder), Limits()) {}

FeedClient::FeedClient(std::shared_ptr<net::HttpClient> http, LauncherConfig config, fs::path cacheFolder,
                       Limits limits)
    : m_http(std::move(http)), m_config(std::move(config)), m_cacheFolder(std::move(cacheFolder)), m_limits(limits) {}

std::optional<LauncherFeed> FeedClient::Cached() const {
  return io::SafeFs::ReadJson(m_cacheFolder / FeedFileName, FeedJson::Read);
}

std::optional<LauncherFeed> FeedClient::Fetch(const CancellationToken& token) const {
  return Tolerating(
      token,
      [&]() -> std::optional<LauncherFeed> {
        CancellationSource bounded(token);
        bounded.CancelAfter(m_limits.FeedTimeout);
        const auto cap = static_cast<std::size_t>(m_limits.MaxFeedBytes);
        const auto tooLarge = [&] {
          return InvalidDataException("the feed is larger than " + Invariant::Format(m_limits.MaxFeedBytes) +
                                      " bytes");
        };
        std::string body;
        net::HttpRequest request;
        request.Url = m_config.FeedUrl();
        m_http->Send(
            request,
            [&](const net::HttpResponseHead& head) {
              net::HttpClient::EnsureSuccess(head);
              if (head.ContentLength && *head.ContentLength > m_limits.MaxFeedBytes) throw tooLarge();
              return true;
            },
            [&](const char* data, std::size_t size) {
              if (size > cap - body.size()) throw tooLarge();
              body.append(data, size);
            },
            bounded.Token());
        auto feed = FeedJson::Read(body);
        if (feed) io::SafeFs::WriteJsonAtomic(m_cacheFolder / FeedFileName, FeedJson::Write(*feed));
        return feed;
      },
      [](const std::exception& e) { Log::Warn(std::string("feed: ") + e.what()); });
}

std::optional<fs::path> FeedClient::Image(const std::optional<std::string>& url, const CancellationToken& token) const {
  if (!url) return std::nullopt;
  const auto name = ImageFileName(*url);
  if (!name) return std::nullopt;
  const fs::path folder = m_cacheFolder / ImagesFolderName;
  const fs::path path = folder / *name;
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return path;

  return Tolerating(
      token,
      [&]() -> std::optional<fs::path> {
        try {
          fs::create_directories(folder);
        } catch (...) {
          RethrowAsCore();
        }
        CancellationSource bounded(token);
        bounded.CancelAfter(m_limits.ImageTimeout);
        const auto cap = static_cast<std::size_t>(m_limits.MaxImageBytes);
        std::string body;
        bool tooLarge = false;
        net::HttpRequest request;
        request.Url = *url;
        try {
          m_http->Send(
              request,
              [&](const net::HttpResponseHead& head) {
                net::HttpClient::EnsureSuccess(head);
                if (head.ContentLength && *head.ContentLength > m_limits.MaxImageBytes) {
                  tooLarge = true;
                  return false;
                }
                if (head.ContentLength) body.reserve(static_cast<std::size_t>(*head.ContentLength));
                return true;
              },
              [&](const char* data, std::size_t size) {
                // Never holds more than the limit, whatever the server declared or sends.
                if (size > cap - body.size()) throw TooLarge{};
                body.append(data, size);
              },
              bounded.Token());
        } catch (const TooLarge&) {
          tooLarge = true;
        }
        if (tooLarge) return std::nullopt;

        token.ThrowIfCancellationRequested();
        fs::path staging = path;
        staging += ".tmp";
        WriteThroughStaging(staging, path, body);
        return path;
      },
      [](const std::exception&) {});
}

std::optional<std::string> FeedClient::ImageFileName(std::string_view url) {
  const auto parsed = ParseHttpsUrl(url);
  if (!parsed) return std::nullopt;
  std::string_view extension = ExtensionOf(parsed->Path);
  if (extension.empty() || extension.size() > 5) extension = ".img";
  io::Sha256Hasher hasher;
  hasher.Append(url.data(), url.size());
  return hasher.FinishHex().substr(0, 24) + std::string(extension);
}

}  // namespace orv::launcher::core::feed
