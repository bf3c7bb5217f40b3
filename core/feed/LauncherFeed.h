#pragma once
// The website's feed document: news, community links and the server's state.
#include <optional>
#include <vector>

#include "core/feed/FeedLinks.h"
#include "core/feed/NewsItem.h"
#include "core/feed/ServerStatus.h"

namespace orv::launcher::core::feed {

struct LauncherFeed {
  // In the order to show; an element may be none (the view skips it).
  std::optional<std::vector<std::optional<NewsItem>>> News = std::vector<std::optional<NewsItem>>();
  std::optional<FeedLinks> Links = FeedLinks();
  std::optional<ServerStatus> Server;

  bool operator==(const LauncherFeed&) const = default;
};

}  // namespace orv::launcher::core::feed
