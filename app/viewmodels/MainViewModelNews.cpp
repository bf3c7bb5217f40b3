// The website's feed on the main screen (the cached copy at once, then the fresh one), the news cards
// with their pictures, the server status, the community links and the render preview's sample screen.
#include "app/services/Shell.h"
#include "app/viewmodels/MainViewModel.h"
#include "app/viewmodels/MainViewModelPool.h"
#include "app/viewmodels/NewsCardDate.h"
#include "app/viewmodels/NewsCardImage.h"
#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/Log.h"
#include "core/Time.h"

namespace orv::launcher::viewmodels {

namespace fs = std::filesystem;
namespace Log = core::Log;

namespace {

// The limit counts cards made, not items read, so a null item in the feed does not use up a place.
constexpr int kMaxCards = 4;

// A missing text becomes an empty string that is not null, so a card gets a real string for each
// of its fields.
QString Text(const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QString(""); }

}  // namespace

std::optional<QString> MainViewModel::FormatDate(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return QString::fromStdString(NewsCardDate::Format(*text));
}

// Ends any failure of the load in a log line. What the cached feed already put on the screen
// stays, because the fresh one is shown only after its fetch has succeeded.
QCoro::Task<> MainViewModel::LoadFeedSafeAsync() {
  try {
    co_await LoadFeedAsync();
  } catch (...) {
    Log::Warn("news: " + core::ExceptionMessage(std::current_exception()));
  }
}

QCoro::Task<> MainViewModel::LoadFeedAsync() {
  QPointer<MainViewModel> self(this);
  const auto feed = m_feed;
  if (auto cached = feed->Cached()) ShowFeed(*cached);
  // The pool's work holds its own shared reference to the client instead of going through the view
  // model, which may be destroyed while the fetch is still running.
  auto fetching = OnPool([feed] { return feed->Fetch(); });
  const std::optional<core::feed::LauncherFeed> fresh = co_await std::move(fetching);
  if (self && fresh) ShowFeed(*fresh);
}

// Replaces links, server status and cards as a whole; nothing is merged with the feed shown
// before.
void MainViewModel::ShowFeed(const core::feed::LauncherFeed& feed) {
  m_links = feed.Links;
  SetServerOnline(feed.Server ? feed.Server->Online : false);
  if (!feed.Server) {
    SetPlayersText(QString(""));
  } else if (!feed.Server->Online) {
    SetPlayersText(QStringLiteral("Server offline"));
  } else {
    // An online server without a player count shows no text instead of a made-up zero; a count of
    // 128 gives "128 online".
    SetPlayersText(feed.Server->Players
                       ? QString::fromStdString(core::Invariant::Format(*feed.Server->Players)) + QStringLiteral(" online")
                       : QString(""));
  }
  // Cleared before the test below, so a feed without news empties the list and the cards of the
  // cached copy do not linger.
  m_news->Clear();
  if (!feed.News) return;
  int shown = 0;
  for (const auto& item : *feed.News) {
    if (shown == kMaxCards) break;
    if (!item) continue;
    auto* card = new NewsCard(Text(item->Title), FormatDate(item->Date).value_or(QString("")), Text(item->Tag),
                              Text(item->Summary), Text(item->Url));
    m_news->Append(card);
    // Detached so that the cards appear at once and a slow picture holds up neither the list nor
    // the other pictures.
    services::Detach(LoadImage(card, item->Image));
    ++shown;
  }
}

// Both parameters are taken by value because the feed item they come from can be gone when the
// coroutine resumes. After its first wait it uses only locals and the guarded card, so it needs no
// check that the view model still exists.
QCoro::Task<> MainViewModel::LoadImage(QPointer<NewsCard> card, std::optional<std::string> address) {
  const auto feed = m_feed;
  auto downloading = OnPool([feed, address] { return feed->Image(address); });
  const std::optional<fs::path> path = co_await std::move(downloading);
  if (!path) co_return;
  try {
    auto decoding = OnPool([file = *path] { return NewsCardImage::Decode(file); });
    const QImage image = co_await std::move(decoding);
    // A card replaced by a newer feed meanwhile may already be gone; one still waiting to be deleted
    // takes the picture but is no longer on the list.
    if (card) card->SetImage(image);
  } catch (...) {
    Log::Warn("news image: " + core::ExceptionMessage(std::current_exception()));
  }
}

void MainViewModel::OpenWebsite() {
  services::Shell::OpenUrl(m_links && m_links->Website ? *m_links->Website : m_config.Site);
}

void MainViewModel::OpenRankings() {
  services::Shell::OpenUrl(m_links && m_links->Rankings ? *m_links->Rankings : m_config.RankingsUrl());
}

void MainViewModel::OpenDiscord() {
  // Without a link from the feed this opens the website, whereas the rankings have a configured
  // address of their own.
  services::Shell::OpenUrl(m_links && m_links->Discord ? *m_links->Discord : m_config.Site);
}

void MainViewModel::OpenNews(NewsCard* card) {
  if (card != nullptr) services::Shell::OpenUrl(card->Url().toStdString());
}

void MainViewModel::FillPreview(viewmodels::Stage stage) {
  SetStage(stage);
  if (stage == viewmodels::Stage::Downloading) {
    SetStatus(QStringLiteral("Downloading update 1.0.3"));
    SetDetail(QStringLiteral("1.24 GB / 3.80 GB   ·   18.4 MB/s   ·   2 min left"));
    // Matches the detail line: 1.24 of 3.80 GB is about 0.33, and the remaining 2.56 GB at 18.4
    // MB/s take a little over two minutes.
    SetPhaseProgress(0.33);
    SetTotalProgress(0.41);
  } else {
    SetStatus(QStringLiteral("Ready"));
    SetDetail(QString(""));
    SetPhaseProgress(1.0);
    SetTotalProgress(1.0);
  }
  SetVersionText(QStringLiteral("Game 1.0.3  ·  Launcher 1.0.0"));
  SetServerOnline(true);
  SetPlayersText(QStringLiteral("128 online"));
  struct Sample {
    const char16_t* Title;
    const char16_t* Date;
    const char16_t* Tag;
    const char16_t* Summary;
  };
  // Four samples, as many as the live feed may show; they are appended directly, so the limit in
  // ShowFeed does not apply to them.
  static constexpr Sample kSamples[] = {
      {u"The Ember Season is live", u"16 Nov 2026", u"Announcement",
       u"New zones, the ember forge and a fresh ranking season."},
      {u"Guild siege this Saturday", u"14 Nov 2026", u"Event", u"Register your guild before Friday midnight."},
      {u"Maintenance: Tuesday 06:00", u"12 Nov 2026", u"Maintenance", u"About one hour."},
      {u"What already works in game", u"10 Nov 2026", u"Development",
       u"A fourth card, so the preview shows a full news column."},
  };
  for (const Sample& s : kSamples) {
    m_news->Append(new NewsCard(QString::fromUtf16(s.Title), QString::fromUtf16(s.Date), QString::fromUtf16(s.Tag),
                                QString::fromUtf16(s.Summary), QString("")));
  }
}

}  // namespace orv::launcher::viewmodels
