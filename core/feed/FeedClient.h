#pragma once
// The website's news feed for the main screen: the last good copy kept in feed.json under the cache
// folder (shown at once on the next start), the fresh document, and the news pictures downloaded into
// the cache folder's "images" folder, one file per address, kept for ever.
//
// Network failures never reach the caller: a failed fetch is one WARN line and none, a failed picture
// is none without a line. Each request bounds itself (10 s for the feed, 15 s for a picture); that
// time-out counts as a failure, while a cancellation of the caller's own token always propagates as
// OperationCanceledException. The operations block and may run on several threads at once; they share
// only the HTTP client and the cache folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Cancellation.h"
#include "core/LauncherConfig.h"
#include "core/feed/LauncherFeed.h"

namespace orv::launcher::core::net {
class HttpClient;
}

namespace orv::launcher::core::feed {

class FeedClient {
 public:
  // How long each request may take, and the largest feed and picture accepted. Tests shorten them.
  struct Limits {
    std::chrono::milliseconds FeedTimeout{10000};
    std::chrono::milliseconds ImageTimeout{15000};
    // A feed holds a few news items; far more than that is a broken or hostile server.
    std::int64_t MaxFeedBytes = 4194304;
    std::int64_t MaxImageBytes = 8388608;
  };

  // `cacheFolder` holds feed.json and the "images" folder; it is created when first written.
  FeedClient(std::shared_ptr<net::HttpClient> http, LauncherConfig config, std::filesystem::path cacheFolder);
  FeedClient(std::shared_ptr<net::HttpClient> http, LauncherConfig config, std::filesystem::path cacheFolder,
             Limits limits);

  // The feed of the last successful fetch, or none: nothing logged for a missing file, WARN
  // "unreadable feed.json: <message>" for a damaged one.
  std::optional<LauncherFeed> Cached() const;

  // GETs the configuration's feed address and, unless the document is null, replaces feed.json with
  // it as FeedJson writes it. None, after WARN "feed: <message>", when the request, the document or
  // the cache write fails, the document is over the size limit (refused on its declared length, else
  // as soon as more arrives) or the time-out passes; feed.json is then left as it was. Denied access
  // to the cache propagates as IoException.
  std::optional<LauncherFeed> Fetch(const CancellationToken& token = {}) const;

  // The local file of the picture at `url`, downloaded first unless the file is there already (it is
  // then never checked again). None, without logging, for no address, one that is not an absolute
  // https address (no request is made), a picture over the size limit (refused as soon as it is known,
  // never read in full), and every failure of the download; denied access propagates as IoException.
  // A download of the same picture that is writing at the same moment makes this one fail.
  std::optional<std::filesystem::path> Image(const std::optional<std::string>& url,
                                             const CancellationToken& token = {}) const;

  // The name of the cache file for `url`: the first 24 lower-case hex characters of the SHA-256 of
  // its UTF-8 bytes, then the extension of its path (with its dot) when that is 1 to 5 characters
  // long, else ".img". None when `url` is not an absolute https address.
  static std::optional<std::string> ImageFileName(std::string_view url);

 private:
  std::shared_ptr<net::HttpClient> m_http;
  LauncherConfig m_config;
  std::filesystem::path m_cacheFolder;
  Limits m_limits;
};

}  // namespace orv::launcher::core::feed
