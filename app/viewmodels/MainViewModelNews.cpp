// The website's feed on the main screen (the cached copy at once, then the fresh one), the news cards
// with their pictures, the server status, the community links and the render preview's sample screen.
#include <QFile>
#include <QImageReader>
#include <array>
#include <cctype>
#include <chrono>

#include "app/services/Shell.h"
#include "app/viewmodels/MainViewModel.h"
#include "app/viewmodels/MainViewModelPool.h"
#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/Log.h"
#include "core/Time.h"

namespace orv::launcher::viewmodels {

namespace fs = std::filesystem;
namespace Log = core::Log;

namespace {

// Turns feed data into what the main screen shows: links, server state, player count and up to
// four news cards. A load shows the cached feed first, then fetches on the pool and shows the
// fresh one through the same ShowFeed, which replaces the links, texts and cards. The picture of a
// card is fetched and decoded by a detached task that holds the card weakly, so text appears
// before pictures and a replaced card does no harm. Dates pass through a small parser that falls
// back to the raw text. FillPreview writes fixed sample values to the same setters and list.
constexpr int kMaxCards = 4;
constexpr int kCardImageWidth = 480;
// A picture larger than this is refused before it is decoded, whatever its file size: a small file
// can describe a huge bitmap.
constexpr int kMaxImageSide = 8192;
// Applies together with the side limit: 8192 x 2048 is exactly 16777216 pixels and passes, while
// 8192 x 8192 passes the side check but is refused here.
constexpr qint64 kMaxImagePixels = 16777216;

QString Text(const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QString(""); }

// Runs on the pool and reports failure by exception, which LoadImage logs; the card then simply
// keeps no picture. The result is 480 pixels wide whatever the source width.
QImage DecodeCardImage(const fs::path& path) {
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly))
    throw core::IoException(core::IoErrorKind::Other, file.errorString().toStdString());
  // The reader keeps a pointer to the file, so the file is declared first and destroyed last.
  QImageReader reader(&file);
  // Asks for the size before read() allocates the bitmap. Some formats cannot tell it in advance
  // and give an invalid size, which skips this test; the sides are then checked again after
  // decoding.
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > kMaxImageSide || size.height() > kMaxImageSide ||
                         qint64(size.width()) * size.height() > kMaxImagePixels)) {
    throw core::InvalidDataException("picture too large: " + std::to_string(size.width()) + " x " +
                                     std::to_string(size.height()));
  }
  QImage image = reader.read();
  if (image.isNull()) throw core::InvalidDataException(reader.errorString().toStdString());
  if (image.width() > kMaxImageSide || image.height() > kMaxImageSide)
    throw core::InvalidDataException("picture too large");
  // The height follows the proportions, so 960 x 540 becomes 480 x 270. Narrower pictures are
  // enlarged the same way.
  return image.width() == kCardImageWidth ? image : image.scaledToWidth(kCardImageWidth, Qt::SmoothTransformation);
}

// ---- Dates ----

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                                                     "July",    "August",   "September", "October", "November", "December"};
// Three-letter forms only: TakeWord refuses "Sun" inside "Sunday" because a letter follows.
constexpr std::array<const char*, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// A left-to-right reader of one date text.
class DateCursor {
 public:
  explicit DateCursor(std::string_view text) : m_text(text) {}

  // The date formats finish with this test, so trailing text such as "AM" makes a parse fail
  // instead of being ignored.
  bool AtEnd() const { return m_pos == m_text.size(); }
  bool Take(char c) {
    if (m_pos < m_text.size() && m_text[m_pos] == c) {
      ++m_pos;
      return true;
    }
    return false;
  }
  // Returns false when there was no space at all, which lets callers use it as a required
  // separator.
  bool TakeSpaces() {
    const std::size_t start = m_pos;
    while (m_pos < m_text.size() && m_text[m_pos] == ' ') ++m_pos;
    return m_pos > start;
  }
  // Between `min` and `max` digits.
  std::optional<int> Digits(std::size_t min, std::size_t max) {
    std::size_t n = 0;
    int value = 0;
    // Stops at `max` even if more digits follow; the leftovers then fail the caller's next step.
    // With at most seven digits asked for in this code, the value stays far below the int limit.
    while (n < max && m_pos + n < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos + n]))) {
      value = value * 10 + (m_text[m_pos + n] - '0');
      ++n;
    }
    // The position moves only on success, so a failed read consumes nothing.
    if (n < min) return std::nullopt;
    m_pos += n;
    return value;
  }
  // A month by its full English name or its three-letter abbreviation, ignoring case: 1 to 12.
  std::optional<int> Month() {
    for (int i = 0; i < 12; ++i) {
      // The full name is tried first, but the order does not decide the result: "Nov" cannot match
      // the start of "November", since TakeWord wants the word to end there.
      if (TakeWord(kMonthNames[i]) || TakeWord(kMonths[i])) return i + 1;
    }
    return std::nullopt;
  }
  bool DayName() {
    for (const char* day : kDays) {
      if (TakeWord(day)) return true;
    }
    return false;
  }
  bool TakeWord(std::string_view word) {
    // m_pos never passes the end of the text, so this unsigned subtraction cannot wrap.
    if (m_text.size() - m_pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(m_text[m_pos + i])) != std::tolower(static_cast<unsigned char>(word[i])))
        return false;
    }
    const std::size_t end = m_pos + word.size();
    // A match must end at a non-letter. "Sept" is therefore no month: "Sep" fits, but the "t"
    // after it rejects it.
    if (end < m_text.size() && std::isalpha(static_cast<unsigned char>(m_text[end]))) return false;
    m_pos = end;
    return true;
  }

 private:
  std::string_view m_text;
  std::size_t m_pos = 0;
};

// Holds the numbers as read. Only the time of day is range-checked by the parser; month and day
// are validated later in FormatDate.
struct ParsedDate {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  // Minutes east of UTC when the text names its zone.
  std::optional<int> OffsetMinutes;
};

// "HH:mm[:ss[.fffffff]]" and an optional zone ("Z", "GMT", "UTC", "+hh:mm", "-hhmm").
bool ParseTime(DateCursor& c, ParsedDate& d) {
  auto hour = c.Digits(1, 2);
  if (!hour || !c.Take(':')) return false;
  auto minute = c.Digits(2, 2);
  if (!minute) return false;
  d.Hour = *hour;
  d.Minute = *minute;
  if (c.Take(':')) {
    auto second = c.Digits(2, 2);
    if (!second) return false;
    d.Second = *second;
    // The fraction is read and dropped. An eighth digit would stay unread and fail the end test in
    // ParseOptionalTime.
    if (c.Take('.') && !c.Digits(1, 7)) return false;
  }
  c.TakeSpaces();
  if (c.Take('Z') || c.TakeWord("GMT") || c.TakeWord("UTC")) {
    // A missing zone leaves OffsetMinutes empty, which is different from zero: FormatDate then
    // shows the written date without converting it.
    d.OffsetMinutes = 0;
  } else if (bool plus = c.Take('+'); plus || c.Take('-')) {
    // The '-' is tried only if there was no '+'. The colon is optional: "+05:30" gives 330 and
    // "-0800" gives -480.
    auto hh = c.Digits(2, 2);
    if (!hh) return false;
    c.Take(':');
    auto mm = c.Digits(2, 2);
    if (!mm || *hh > 14 || *mm > 59) return false;
    d.OffsetMinutes = (plus ? 1 : -1) * (*hh * 60 + *mm);
  }
  // Range checks come last, so `d` may already be filled when this returns false; ParseDate does
  // not return it in that case.
  return d.Hour < 24 && d.Minute < 60 && d.Second < 60;
}

// An optional time after the date: "T" or spaces, then the time.
bool ParseOptionalTime(DateCursor& c, ParsedDate& d, bool allowT) {
  // A date alone is complete and leaves the time at midnight with no zone.
  if (c.AtEnd()) return true;
  if (allowT && c.Take('T')) return ParseTime(c, d) && c.AtEnd();
  if (!c.TakeSpaces()) return false;
  return ParseTime(c, d) && c.AtEnd();
}

// Tries the formats in turn, each with a new cursor from the start. Once the opening of a text
// settles its format, a later mismatch returns nullopt at once rather than trying the rest.
std::optional<ParsedDate> ParseDate(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  ParsedDate d;
  // yyyy-MM-dd and yyyy/MM/dd, with an optional time.
  {
    DateCursor c(text);
    auto year = c.Digits(4, 4);
    if (year) {
      // The separator found here must also stand before the day, so "2026-11/16" is refused. It
      // also decides below whether a "T" may introduce the time.
      const char sep = c.Take('-') ? '-' : (c.Take('/') ? '/' : '\0');
      auto month = sep ? c.Digits(1, 2) : std::nullopt;
      auto day = month && c.Take(sep) ? c.Digits(1, 2) : std::nullopt;
      if (day) {
        d.Year = *year, d.Month = *month, d.Day = *day;
        if (ParseOptionalTime(c, d, sep == '-')) return d;
      }
      return std::nullopt;
    }
  }
  // M/d/yyyy, with an optional time.
  {
    DateCursor c(text);
    // "16 Nov 2026" also gets past this read, with 16 as the month. The missing '/' is what sends
    // it on to the next format.
    auto month = c.Digits(1, 2);
    if (month && c.Take('/')) {
      auto day = c.Digits(1, 2);
      auto year = day && c.Take('/') ? c.Digits(4, 4) : std::nullopt;
      if (year) {
        d.Year = *year, d.Month = *month, d.Day = *day;
        if (ParseOptionalTime(c, d, false)) return d;
      }
      return std::nullopt;
    }
  }
  // [ddd, ]d MMM yyyy [time], as in "16 Nov 2026" and "Mon, 16 Nov 2026 10:00:00 GMT".
  {
    DateCursor c(text);
    // A day name must be followed by a comma and a space. Without a day name the cursor has not
    // moved, and the day number is read from the start.
    if (c.DayName() && !(c.Take(',') && c.TakeSpaces())) return std::nullopt;
    auto day = c.Digits(1, 2);
    if (day) {
      auto month = c.TakeSpaces() ? c.Month() : std::nullopt;
      auto year = month && c.TakeSpaces() ? c.Digits(4, 4) : std::nullopt;
      if (year) {
        d.Year = *year, d.Month = *month, d.Day = *day;
        if (ParseOptionalTime(c, d, false)) return d;
      }
      return std::nullopt;
    }
  }
  // MMM d, yyyy [time], as in "November 16, 2026".
  {
    DateCursor c(text);
    auto month = c.Month();
    auto day = month && c.TakeSpaces() ? c.Digits(1, 2) : std::nullopt;
    if (day) {
      // The comma may be absent, but the space after the day may not.
      c.Take(',');
      auto year = c.TakeSpaces() ? c.Digits(4, 4) : std::nullopt;
      if (year) {
        d.Year = *year, d.Month = *month, d.Day = *day;
        if (ParseOptionalTime(c, d, false)) return d;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Gives nullopt only for a missing date. Text that cannot be parsed, or names no real day, comes
// back unchanged, so the card shows what the feed wrote.
std::optional<QString> MainViewModel::FormatDate(const std::optional<std::string>& text) {
  using namespace std::chrono;
  if (!text) return std::nullopt;
  const std::optional<ParsedDate> parsed = ParseDate(*text);
  if (!parsed || parsed->Year < 1) return QString::fromStdString(*text);
  const year_month_day date{year(parsed->Year), month(static_cast<unsigned>(parsed->Month)),
                            day(static_cast<unsigned>(parsed->Day))};
  // Catches values such as month 13 or 31 February. It must come before the month is used as an
  // index into kMonths.
  if (!date.ok()) return QString::fromStdString(*text);
  int y = parsed->Year, m = parsed->Month, dd = parsed->Day;
  if (parsed->OffsetMinutes) {
    // A stated zone: the instant it names, as the local calendar shows it.
    const sys_seconds instant = sys_days(date) + hours(parsed->Hour) + minutes(parsed->Minute) +
                                seconds(parsed->Second) - minutes(*parsed->OffsetMinutes);
    // The day can change here: "2026-11-16T23:30:00-05:00" is 04:30 UTC on the 17th, so a PC on
    // UTC shows "17 Nov 2026".
    const core::Time::CivilTime local = core::Time::ToLocal(time_point_cast<system_clock::duration>(instant));
    y = local.year, m = local.month, dd = local.day;
  }
  std::string out = core::Invariant::Format(dd) + " " + kMonths[static_cast<std::size_t>(m - 1)] + " ";
  core::Invariant::AppendDigits(out, y, 4);
  return QString::fromStdString(out);
}

// Catches whatever LoadFeedAsync throws and logs it. If the fetch fails, the cached cards stay,
// because they were shown before it began.
QCoro::Task<> MainViewModel::LoadFeedSafeAsync() {
  try {
    co_await LoadFeedAsync();
  } catch (...) {
    Log::Warn("news: " + core::ExceptionMessage(std::current_exception()));
  }
}

QCoro::Task<> MainViewModel::LoadFeedAsync() {
  QPointer<MainViewModel> self(this);
  // A local copy, so the work on the pool thread does not read a member of the view model, which
  // may be destroyed meanwhile.
  const auto feed = m_feed;
  if (auto cached = feed->Cached()) ShowFeed(*cached);
  auto fetching = OnPool([feed] { return feed->Fetch(); });
  const std::optional<core::feed::LauncherFeed> fresh = co_await std::move(fetching);
  // An empty result leaves the cached feed on screen.
  if (self && fresh) ShowFeed(*fresh);
}

// Must run on the user-interface thread. It is called up to twice per load, so it replaces earlier
// state instead of adding to it.
void MainViewModel::ShowFeed(const core::feed::LauncherFeed& feed) {
  m_links = feed.Links;
  SetServerOnline(feed.Server ? feed.Server->Online : false);
  if (!feed.Server) {
    SetPlayersText(QString(""));
  } else if (!feed.Server->Online) {
    SetPlayersText(QStringLiteral("Server offline"));
  } else {
    // Online without a count shows no text, while a count of 0 shows "0 online".
    SetPlayersText(feed.Server->Players
                       ? QString::fromStdString(core::Invariant::Format(*feed.Server->Players)) + QStringLiteral(" online")
                       : QString(""));
  }
  // Cleared before the News test, so a feed without news empties the list.
  m_news->Clear();
  if (!feed.News) return;
  int shown = 0;
  for (const auto& item : *feed.News) {
    if (shown == kMaxCards) break;
    // Empty entries do not count toward the limit: with one empty entry and five real ones, the
    // first four real ones are shown.
    if (!item) continue;
    auto* card = new NewsCard(Text(item->Title), FormatDate(item->Date).value_or(QString("")), Text(item->Tag),
                              Text(item->Summary), Text(item->Url));
    m_news->Append(card);
    // Not awaited, so one slow picture holds up neither the other cards nor this method.
    services::Detach(LoadImage(card, item->Image));
    ++shown;
  }
}

// The parameters are taken by value because the task outlives the feed item they came from. After
// the first wait it uses only its own locals and the weak card pointer, not the view model.
QCoro::Task<> MainViewModel::LoadImage(QPointer<NewsCard> card, std::optional<std::string> address) {
  const auto feed = m_feed;
  auto downloading = OnPool([feed, address] { return feed->Image(address); });
  const std::optional<fs::path> path = co_await std::move(downloading);
  if (!path) co_return;
  try {
    auto decoding = OnPool([file = *path] { return DecodeCardImage(file); });
    const QImage image = co_await std::move(decoding);
    // A card replaced by a newer feed meanwhile may already be gone; one still waiting to be deleted
    // takes the picture but is no longer on the list.
    if (card) card->SetImage(image);
  } catch (...) {
    Log::Warn("news image: " + core::ExceptionMessage(std::current_exception()));
  }
}

void MainViewModel::OpenWebsite() {
  // The configured address serves until a feed has been shown, and afterwards whenever the feed
  // leaves this link out.
  services::Shell::OpenUrl(m_links && m_links->Website ? *m_links->Website : m_config.Site);
}

void MainViewModel::OpenRankings() {
  services::Shell::OpenUrl(m_links && m_links->Rankings ? *m_links->Rankings : m_config.RankingsUrl());
}

void MainViewModel::OpenDiscord() {
  // With no link in the feed this opens the main site, as the fallback is the site address.
  services::Shell::OpenUrl(m_links && m_links->Discord ? *m_links->Discord : m_config.Site);
}

void MainViewModel::OpenNews(NewsCard* card) {
  if (card != nullptr) services::Shell::OpenUrl(card->Url().toStdString());
}

// Needs no feed and no network. It appends its cards without clearing the list, so it expects an
// empty one. Stages other than Downloading get the "Ready" texts.
void MainViewModel::FillPreview(viewmodels::Stage stage) {
  SetStage(stage);
  if (stage == viewmodels::Stage::Downloading) {
    SetStatus(QStringLiteral("Downloading update 1.0.3"));
    SetDetail(QStringLiteral("1.24 GB / 3.80 GB   ·   18.4 MB/s   ·   2 min left"));
    // Agrees with the detail text: 1.24 of 3.80 GB is about 0.33.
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
