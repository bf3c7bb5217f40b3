#pragma once
// One news entry of the website's feed, shown as a card on the main screen.
#include <optional>
#include <string>

namespace orv::launcher::core::feed {

struct NewsItem {
  std::optional<std::string> Title = std::string();
  // Free-form; the view shows it as a date when it reads as one.
  std::optional<std::string> Date = std::string();
  std::optional<std::string> Tag = std::string();
  std::optional<std::string> Summary = std::string();
  // Address of the card's picture.
  std::optional<std::string> Image;
  // Address of the article.
  std::optional<std::string> Url = std::string();

  bool operator==(const NewsItem&) const = default;
};

}  // namespace orv::launcher::core::feed
