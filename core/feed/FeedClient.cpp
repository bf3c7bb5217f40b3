#include "core/feed/FeedClient.h"

#include <utility>

#include "core/Errors.h"
#include "core/Log.h"
#include "core/feed/FeedJson.h"
#include "core/io/SafeFs.h"
#include "core/io/Sha256Hasher.h"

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
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (scheme != "https") return std::nullopt;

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

}  // namespace

FeedClient::FeedClient(std::shared_ptr<net::HttpClient> http, LauncherConfig config, fs::path cacheFolder)
    : FeedClient(std::move(http), std::move(config), std::move(cacheFolder), Limits()) {}

FeedClient::FeedClient(std::shared_ptr<net::HttpClient> http, LauncherConfig config, fs::path cacheFolder,
                       Limits limits)
    : m_http(std::move(http)), m_config(std::move(config)), m_cacheFolder(std::move(cacheFolder)), m_limits(limits) {}

std::optional<LauncherFeed> FeedClient::Cached() const {
  return io::SafeFs::ReadJson(m_cacheFolder / FeedFileName, FeedJson::Read);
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
