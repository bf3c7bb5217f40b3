// The news feed on the main screen: the cached feed, then the fresh one from the website mirror, the
// cards and their pictures (good, refused and broken ones), the server status, dates and the preview.
#include <QBuffer>
#include <QImage>

#include <cstdlib>
#include <ctime>

#include "app/services/NewsImageProvider.h"
#include "core/InstallLayout.h"
#include "tests/app/MainViewModelFixture.h"

namespace orv::launcher::tests {
namespace {

using orv::tests::Fault;
using orv::tests::WriteFile;
using viewmodels::NewsCard;

// Encodes a solid picture in memory, so the tests need no image files. The requested size is the
// source size that the scaling check later starts from.
std::string Png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkRed);
  QByteArray bytes;
  // The buffer writes into bytes without owning it, so bytes has to be declared first and outlive
  // it.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Bitwise form of the checksum that PNG readers verify for each chunk. The register starts as all
// ones and is inverted at the end, so empty input gives 0.
std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // The subtraction makes a mask: all ones when the lowest bit is set, zero otherwise. The
    // polynomial is therefore applied only for a set bit, without a branch.
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string Be32(std::uint32_t v) {
  // PNG stores numbers with the highest byte first, whatever the machine's own order: 30000 is
  // 0x7530 and becomes 00 00 75 30.
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Chunk(const std::string& type, const std::string& data) {
  // The length counts the data alone, while the checksum covers type and data together. An empty
  // chunk such as IEND still takes 12 bytes.
  return Be32(static_cast<std::uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
}

// A small file that declares a picture of width x height pixels.
std::string DeclaredPng(std::uint32_t width, std::uint32_t height) {
  // The explicit length keeps the zero bytes; without it the string would end at the first one.
  // With two four-byte sizes, the header comes to the 13 bytes that IHDR must have.
  const std::string header = Be32(width) + Be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  // The whole file is 8 + 25 + 20 + 12 = 65 bytes, however large the declared picture is. The
  // checksums are valid, so a refusal can rest on the declared size rather than on a damaged
  // header.
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
         Chunk("IEND", "");
}

class NewsFeedTest : public MainViewModelFixture {
 protected:
  static constexpr const char* kFeed = "/api/launcher/feed";

  void ServeFeed(const std::string& json) { m_site.Put(kFeed, json, "application/json"); }
  // The feed kept from an earlier start, before any install.
  void CacheFeed(const std::string& json) { WriteFile(core::InstallLayout::SharedData() / "cache" / "feed.json", json); }
  std::string Image(const std::string& name) const { return m_site.Url("/img/" + name); }

  // Copies the titles in list order, so one comparison checks number, order and text together.
  static std::vector<std::string> Titles(const MainViewModel& vm) {
    std::vector<std::string> titles;
    for (int i = 0; i < vm.News()->Count(); ++i) titles.push_back(vm.News()->at(i)->Title().toStdString());
    return titles;
  }
};

TEST_F(NewsFeedTest, DatesReadInTheirFormsAndOtherTextsStayAsTheyAre) {
  const char* previous = std::getenv("TZ");
  // The text is copied because setenv may invalidate the pointer from getenv. An empty optional
  // records that the variable was unset, which differs from being set to an empty text.
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // A time with an offset is shown as its day in the local zone, hence the fixed UTC: 23:30 at
  // -05:00 is 04:30 on the 17th, and 00:30 at +01:00 is 23:30 on the 15th.
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> shown;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"2026-11-16", "16 Nov 2026"},
      {"  2026-01-02  ", "2 Jan 2026"},
      {"2026-11-16T10:30", "16 Nov 2026"},
      {"2026-11-16 10:30:15", "16 Nov 2026"},
      {"2026-11-16T10:30:00.1234567Z", "16 Nov 2026"},
      {"2026-11-16T23:30:00-05:00", "17 Nov 2026"},
      {"2026-11-16T00:30:00+01:00", "15 Nov 2026"},
      {"2026/11/05", "5 Nov 2026"},
      {"11/16/2026", "16 Nov 2026"},
      {"16 Nov 2026", "16 Nov 2026"},
      {"16 november 2026", "16 Nov 2026"},
      {"Mon, 16 Nov 2026 10:00:00 GMT", "16 Nov 2026"},
      {"November 16, 2026", "16 Nov 2026"},
      {"soon", "soon"},
      {"", ""},
      {"2026-02-30", "2026-02-30"},
      {"2026-13-01", "2026-13-01"},
      {"2026-11-16T25:00", "2026-11-16T25:00"},
      {"2026-11-16 and more", "2026-11-16 and more"},
      {"2026-11-16T", "2026-11-16T"},
      {"0000-01-01", "0000-01-01"},
      {"<b>16 Nov 2026</b>", "<b>16 Nov 2026</b>"},
  };
  for (const auto& c : cases) {
    const auto shown = MainViewModel::FormatDate(c.text);
    // Fatal, because the comparison below dereferences the expected text and may do so only when
    // both sides agree that there is one.
    ASSERT_EQ(shown.has_value(), c.shown.has_value()) << c.text.value_or("(none)");
    if (shown) {
      EXPECT_EQ(shown->toStdString(), *c.shown) << *c.text;
    }
  }
  if (saved) ::setenv("TZ", saved->c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST_F(NewsFeedTest, CachedCardsAtOnceThenTheFreshOnesWithTheirPictures) {
  m_site.Put("/img/slow.png", Png(100, 50), "image/png");
  // The reply is held back so that the cached card is still waiting for its picture when the fresh
  // feed replaces it.
  m_site.SetFault("/img/slow.png", {.What = Fault::Kind::Hold});
  CacheFeed(R"({"news":[{"title":"Cached one","date":"soon","tag":"news","summary":"s","image":")" +
            Image("slow.png") + R"(","url":"https://example.org/1"}],"server":{"online":false}})");

  const std::string good = Png(960, 480);
  // Half of a good file keeps the signature and the size header but loses the end, so it is
  // recognised as a PNG and fails while its pixels are read.
  const std::string truncated = good.substr(0, good.size() / 2);
  m_site.Put("/img/good.png", good, "image/png");
  m_site.Put("/img/bomb.png", DeclaredPng(30000, 30000), "image/png");
  m_site.Put("/img/cut.png", truncated, "image/png");
  m_site.Put("/img/plain.png", good, "image/png");
  // This picture is the same good one, so a missing image on its card comes from the address and
  // not from the content.
  const std::string plain = "http://127.0.0.1:" + std::to_string(m_site.Port()) + "/img/plain.png";
  // Seven entries lead to four cards: null is skipped without using up a place, and "Five" and
  // "Six" fall beyond the fourth card.
  ServeFeed(R"({"news":[)"
            R"({"title":"<b>Bold</b> & <i>markup</i>","date":"2026-11-16","tag":"event","summary":"One","image":")" +
            Image("good.png") + R"(","url":"https://example.org/a"},)"
            R"(null,)"
            R"({"title":"Two","date":"soon","summary":"No tag","image":")" + plain + R"("},)"
            R"({"title":"Three","tag":"Maintenance","image":")" + Image("bomb.png") + R"("},)"
            R"({"title":"Four","image":")" + Image("cut.png") + R"("},)"
            R"({"title":"Five"},{"title":"Six"}],)"
            R"("links":{"website":"https://example.org"},"server":{"online":true,"players":128}})");
  m_site.SetFault(kFeed, {.What = Fault::Kind::Hold});

  auto vm = Make(true);
  // The checks that follow run without processing events, so the start must show the cached feed
  // before it first suspends.
  services::Detach(vm->StartAsync());
  // The cached feed is on screen before the website answers.
  EXPECT_EQ(Titles(*vm), (std::vector<std::string>{"Cached one"}));
  EXPECT_FALSE(vm->ServerOnline());
  EXPECT_EQ(vm->PlayersText(), "Server offline");
  EXPECT_EQ(vm->News()->at(0)->Tag(), "NEWS");
  // A QPointer turns null when its card is destroyed, so the card can be examined later even
  // though the list has dropped it.
  QPointer<NewsCard> cached = vm->News()->at(0);

  ASSERT_TRUE(ProcessEventsUntil([&] { return !m_site.Held().empty(); }));
  m_site.Release(kFeed);
  ASSERT_TRUE(ProcessEventsUntil([&] { return vm->News()->Count() == 4 && vm->News()->at(0)->Title() != "Cached one"; }));
  EXPECT_EQ(Titles(*vm), (std::vector<std::string>{"<b>Bold</b> & <i>markup</i>", "Two", "Three", "Four"}));
  // This pointer is used again after further waits, which relies on the list keeping these cards
  // once the fresh feed is in.
  const NewsCard* first = vm->News()->at(0);
  EXPECT_EQ(first->Date(), "16 Nov 2026");
  EXPECT_EQ(first->Tag(), "EVENT");
  EXPECT_EQ(first->Summary(), "One");
  EXPECT_EQ(first->Url(), "https://example.org/a");
  EXPECT_EQ(vm->News()->at(1)->Date(), "soon");
  // A missing tag or date becomes an empty text, while an unreadable date such as "soon" is shown
  // as written.
  EXPECT_EQ(vm->News()->at(1)->Tag(), "");
  EXPECT_EQ(vm->News()->at(2)->Date(), "");
  EXPECT_TRUE(vm->ServerOnline());
  EXPECT_EQ(vm->PlayersText(), "128 online");

  // Pictures: the good one at the card width; the bomb and the broken file refused with a warning; the
  // plain http address never requested.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !vm->News()->at(0)->Image().isNull(); }));
  // 960 x 480 is brought to a width of 480, a factor of one half, so the height becomes 240.
  EXPECT_EQ(first->Image().size(), QSize(480, 240));
  EXPECT_FALSE(first->ImageSource().isEmpty());
  // The image source is the key under which the provider finds the same scaled picture.
  EXPECT_EQ(services::NewsImageProvider::Find(first->ImageSource()).size(), QSize(480, 240));
  // Exactly two warnings are awaited, one for the bomb and one for the cut file. Waiting matters
  // for the next checks too: before the refusals, an empty image could just mean that the picture
  // is still on its way.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    const std::string log = Log();
    std::size_t n = 0;
    for (std::size_t at = log.find("WARN  news image: "); at != std::string::npos; at = log.find("WARN  news image: ", at + 1))
      ++n;
    return n == 2;
  })) << Log();
  EXPECT_NE(Log().find("WARN  news image: picture too large: 30000 x 30000"), std::string::npos) << Log();
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(vm->News()->at(i)->Image().isNull()) << i;
  EXPECT_TRUE(m_site.RequestsFor("/img/plain.png").empty());

  // The cached card's picture arrives after its card was replaced: it never reaches the list.
  m_site.Release("/img/slow.png");
  ASSERT_TRUE(ProcessEventsUntil([&] { return !m_site.RequestsFor("/img/slow.png").empty(); }));
  // The result is left unchecked because both ends are acceptable: the old card is gone, or it
  // lives on and got its picture. The list is checked either way.
  ProcessEventsUntil([&] { return cached.isNull() || !cached->Image().isNull(); }, 5s);
  for (int i = 0; i < 4; ++i) EXPECT_NE(vm->News()->at(i), cached.data());
  EXPECT_EQ(vm->News()->at(0)->Image().size(), QSize(480, 240));
  EXPECT_EQ(Log().find("unobserved task"), std::string::npos) << Log();
}

TEST_F(NewsFeedTest, ServerStatusAndAFeedThatCannotBeFetched) {
  // A player count shows only while the server is online: 12 players on an offline server still
  // read "Server offline". Zero is a real count, whereas a missing count gives an empty text.
  struct Case {
    const char* feed;
    bool online;
    const char* players;
  } cases[] = {
      {R"({"news":[]})", false, ""},
      {R"({"server":{"online":true}})", true, ""},
      {R"({"server":{"online":true,"players":0}})", true, "0 online"},
      {R"({"server":{"online":false,"players":12}})", false, "Server offline"},
  };
  m_site.SetFault(kFeed, {.What = Fault::Kind::Status, .Status = 500});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.feed);
    CacheFeed(c.feed);
    auto vm = Make(true);
    // One mirror serves all the cases and its request record grows, so each case compares against
    // the count taken just before its own start.
    const std::size_t before = m_site.RequestsFor(kFeed).size();
    services::Detach(vm->StartAsync());
    // The website fails: what the cache showed stays.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Log().find("WARN  feed: ") != std::string::npos; }));
    ASSERT_EQ(m_site.RequestsFor(kFeed).size(), before + 1);
    EXPECT_EQ(vm->ServerOnline(), c.online);
    EXPECT_EQ(vm->PlayersText().toStdString(), c.players);
    EXPECT_EQ(vm->News()->Count(), 0);
    // The next case waits for the same warning; a line left over from this one would end that wait
    // at once.
    m_log.Clear();
  }
}

TEST_F(NewsFeedTest, PreviewSamples) {
  auto downloading = Make();
  downloading->FillPreview(Stage::Downloading);
  EXPECT_EQ(downloading->Stage(), Stage::Downloading);
  EXPECT_EQ(downloading->Status(), "Downloading update 1.0.3");
  EXPECT_EQ(downloading->Detail(), "1.24 GB / 3.80 GB   ·   18.4 MB/s   ·   2 min left");
  // Compared exactly, so the sample must hold this very value. It is not worked out from the sizes
  // in the detail text: 1.24 / 3.80 is about 0.326.
  EXPECT_EQ(downloading->PhaseProgress(), 0.33);
  EXPECT_EQ(downloading->TotalProgress(), 0.41);
  EXPECT_EQ(downloading->VersionText(), "Game 1.0.3  ·  Launcher 1.0.0");
  EXPECT_TRUE(downloading->ServerOnline());
  EXPECT_EQ(downloading->PlayersText(), "128 online");
  // Fatal, since the loop below reads four cards by position.
  ASSERT_EQ(downloading->News()->Count(), 4);
  std::vector<std::string> tags, dates;
  for (int i = 0; i < 4; ++i) {
    tags.push_back(downloading->News()->at(i)->Tag().toStdString());
    dates.push_back(downloading->News()->at(i)->Date().toStdString());
    EXPECT_EQ(downloading->News()->at(i)->Url(), "");
    EXPECT_TRUE(downloading->News()->at(i)->Image().isNull());
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"ANNOUNCEMENT", "EVENT", "MAINTENANCE", "DEVELOPMENT"}));
  EXPECT_EQ(dates, (std::vector<std::string>{"16 Nov 2026", "14 Nov 2026", "12 Nov 2026", "10 Nov 2026"}));
  EXPECT_EQ(downloading->News()->at(2)->Title(), "Maintenance: Tuesday 06:00");
  EXPECT_EQ(downloading->News()->at(1)->Summary(), "Register your guild before Friday midnight.");

  auto ready = Make();
  ready->FillPreview(Stage::Ready);
  EXPECT_EQ(ready->Status(), "Ready");
  EXPECT_EQ(ready->Detail(), "");
  EXPECT_EQ(ready->PhaseProgress(), 1.0);
  EXPECT_EQ(ready->TotalProgress(), 1.0);
  EXPECT_EQ(ready->News()->Count(), 4);
  // The list model hands QML each card under the role "card".
  const QModelIndex index = ready->News()->index(3);
  // Compares pointers: the role must deliver the very card object in the last row, not a copy of
  // its texts.
  EXPECT_EQ(ready->News()->data(index, viewmodels::NewsCardList::CardRole).value<QObject*>(), ready->News()->at(3));
  EXPECT_EQ(ready->News()->roleNames().value(viewmodels::NewsCardList::CardRole), "card");
}

}  // namespace
}  // namespace orv::launcher::tests
