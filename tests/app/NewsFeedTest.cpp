// The news feed on the main screen: the cached feed, then the fresh one from the website mirror, the
// cards and their pictures (good, refused and broken ones), the server status, dates and the preview.
#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string_view>

#include "app/services/NewsImageProvider.h"
#include "tests/app/support/ProcessRun.h"
#include "core/InstallLayout.h"
#include "tests/app/MainViewModelFixture.h"

namespace orv::launcher::tests {
namespace {

using orv::tests::Fault;
using orv::tests::WriteFile;
using viewmodels::NewsCard;

// A picture of one colour in `format` (PNG files of such pictures are tiny whatever their size).
std::string Encoded(int width, int height, const char* format = "PNG") {
  // A new QImage has undefined pixels, so the fill is what makes the content, and with it the tiny
  // file size, predictable.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkRed);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  // The copy goes by length, so zero bytes within the picture survive.
  return bytes.toStdString();
}

std::string Png(int width, int height) { return Encoded(width, height); }

// Low byte first, the order in which GIF stores its sizes: 480 is 0x01E0 and becomes E0 01.
std::string Le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A GIF of width x height whose one frame holds nothing but a clear code: 35 bytes for any size.
std::string DeclaredGif(std::uint16_t width, std::uint16_t height) {
  // The length is given because the literal contains zero bytes; without it the string would end
  // at the first one. The same holds for the other byte strings here.
  const std::string screen = Le16(width) + Le16(height) + std::string("\x80\x00\x00", 3);
  const std::string palette("\x00\x00\x00\xff\x00\x00", 6);
  // The frame repeats the size of the screen and starts at 0, 0, so it covers the declared picture
  // exactly.
  const std::string frame = "\x2c" + Le16(0) + Le16(0) + Le16(width) + Le16(height) + std::string(1, '\0');
  return "GIF89a" + screen + palette + frame + std::string("\x02\x01\x2c\x00\x3b", 5);
}

// The checksum that PNG chunks carry, worked out bit by bit. It starts with all bits set and is
// inverted at the end, so empty input gives 0.
std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  // The bytes are read as unsigned: a signed char above 0x7F would spread its sign over the upper
  // bits and spoil the sum.
  for (unsigned char b : bytes) {
    crc ^= b;
    // 0 minus the lowest bit is a mask of all ones when that bit is set and of zeros when it is
    // not, so the constant is mixed in just for a set bit, without a branch.
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// High byte first, as PNG wants it: 30000 is 0x7530 and becomes 00 00 75 30. Each cast keeps the
// lowest eight bits of the shifted value.
std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Chunk(const std::string& type, const std::string& data) {
  // The length counts the data alone, while the checksum covers type and data but not the length.
  // An empty chunk such as IEND is therefore 12 bytes long.
  return Be32(static_cast<std::uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
}

// A small file that declares a picture of width x height pixels.
std::string DeclaredPng(std::uint32_t width, std::uint32_t height) {
  // Four bytes of width, four of height and five more make the 13 bytes of an IHDR chunk. Its
  // checksum is right, so a reader gets as far as the declared size, and the few bytes of picture
  // data stay the same however large that size is.
  const std::string header = Be32(width) + Be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
         Chunk("IEND", "");
}

// Tests built on this put a feed in the cache, on the website mirror or both, then start a view
// model and let the event loop deliver cards and pictures. The cache has to be written before the
// start, because the cached feed is shown at once.
class NewsFeedTest : public MainViewModelFixture {
 protected:
  // The path serves the feed, sets its faults and counts its requests, so one constant keeps the
  // three in step.
  static constexpr const char* kFeed = "/api/launcher/feed";

  void ServeFeed(const std::string& json) { m_site.Put(kFeed, json, "application/json"); }
  // The feed kept from an earlier start, before any install.
  void CacheFeed(const std::string& json) { WriteFile(core::InstallLayout::SharedData() / "cache" / "feed.json", json); }
  std::string Image(const std::string& name) const { return m_site.Url("/img/" + name); }

  static std::vector<std::string> Titles(const MainViewModel& vm) {
    std::vector<std::string> titles;
    for (int i = 0; i < vm.News()->Count(); ++i) titles.push_back(vm.News()->at(i)->Title().toStdString());
    return titles;
  }
};

TEST_F(NewsFeedTest, DatesReadInTheirFormsAndOtherTextsStayAsTheyAre) {
  const char* previous = std::getenv("TZ");
  // The value is copied at once, because setenv may invalidate the pointer that getenv returned.
  // An unset variable is kept apart from an empty one, so that the end of the test can restore
  // either.
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // A missing date gives no text, and a text that is not a date comes back unchanged. A time with
  // a zone is moved to local time before its day is taken: 23:30 at -05:00 is 04:30 UTC on the
  // next day, so 16 Nov shows as 17 Nov, and 00:30 at +01:00 is 23:30 on the day before.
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
      // Far from today: the system clock's nanoseconds reach only 1677-09-21 to 2262-04-11.
      {"0001-01-01T00:00:00Z", "1 Jan 0001"},
      {"2300-01-01 10:00 GMT", "1 Jan 2300"},
      {"1677-09-21T00:12:43Z", "21 Sep 1677"},
      {"1677-09-21T00:12:44Z", "21 Sep 1677"},
      {"2262-04-11T23:47:16Z", "11 Apr 2262"},
      {"2262-04-11T23:47:17Z", "11 Apr 2262"},
      {"1600-02-29T23:30:00-01:00", "1 Mar 1600"},
      {"9999-12-31T23:59:59Z", "31 Dec 9999"},
      {"Fri, 31 Dec 9999 23:59:59 GMT", "31 Dec 9999"},
      // A zone that carries the day past the calendar's first or last year: no date to show.
      {"9999-12-31T23:00:00-05:00", "9999-12-31T23:00:00-05:00"},
      {"0001-01-01T00:30:00+01:00", "0001-01-01T00:30:00+01:00"},
      {"<b>16 Nov 2026</b>", "<b>16 Nov 2026</b>"},
  };
  for (const auto& c : cases) {
    const auto shown = MainViewModel::FormatDate(c.text);
    // Checked first and fatally, since the comparison below reads both values.
    ASSERT_EQ(shown.has_value(), c.shown.has_value()) << c.text.value_or("(none)");
    if (shown) {
      EXPECT_EQ(shown->toStdString(), *c.shown) << *c.text;
    }
  }
  // The environment belongs to the whole process, so later tests would otherwise run in this
  // test's zone.
  if (saved) ::setenv("TZ", saved->c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST_F(NewsFeedTest, DatesWithAZoneAreShownOnTheLocalCalendarAtTheEdgesOfTime) {
  const char* previous = std::getenv("TZ");
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("TZ", "WST+5", 1);  // five hours west of UTC, no summer time
  ::tzset();
  // Five hours come off every time that has a zone: 03:00 GMT on 1 Jan 2300 is 22:00 on 31 Dec
  // 2299. The first text would land before the year 1, so it stays as it is, while five hours
  // later is midnight on 1 Jan 0001 and can be shown.
  const std::pair<std::string, std::string> cases[] = {
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},  // 31 Dec of the year 0
      {"0001-01-01T05:00:00Z", "1 Jan 0001"},
      {"2300-01-01 03:00 GMT", "31 Dec 2299"},
      {"1677-09-21T00:12:43Z", "20 Sep 1677"},
      {"2262-04-12T03:00:00Z", "11 Apr 2262"},
      {"2262-04-11", "11 Apr 2262"},  // no zone: the day as written
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(MainViewModel::FormatDate(text)->toStdString(), shown) << text;
  if (saved) ::setenv("TZ", saved->c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

// Each picture as a card decodes it, in a process of its own: the card picture or the refusal, and how
// far the process's peak memory rose for it. A picture is scaled while it is decoded, and refused
// before decoding when the picture or its scaled form passes the caps, so no picture costs much more
// than an ordinary one; before, a tiny narrow file grew to gigabytes.
TEST_F(NewsFeedTest, EveryPictureCostsAboutWhatAnOrdinaryOneDoes) {
  // Heights follow from scaling to the card width of 480. 1 x 2000 would become 960,000 high and
  // is refused, though 2000 alone is below the limit of 2048. 481 x 2050 gives 2045.7, rounded to
  // 2046. 960 x 1 gives 0.5, which still rounds to 1, while 961 x 1 falls just below a half and
  // leaves no row at all.
  const struct {
    const char* name;
    std::string bytes;
    const char* outcome;
  } cases[] = {
      {"ordinary.png", Encoded(960, 480), "480x240"},
      {"ordinary.jpg", Encoded(1920, 1080, "JPG"), "480x270"},
      {"card-wide.png", Encoded(480, 300), "480x300"},
      {"narrow-1x2000.png", Encoded(1, 2000), "refused: picture too tall for a card: 1 x 2000"},
      {"narrow-2x4626.gif", DeclaredGif(2, 4626), "refused: picture too tall for a card: 2 x 4626"},
      {"narrow-1x8192.png", Encoded(1, 8192), "refused: picture too tall for a card: 1 x 8192"},
      {"narrow-4x1000.png", Encoded(4, 1000), "refused: picture too tall for a card: 4 x 1000"},
      {"flat-3794x1.png", Encoded(3794, 1), "refused: picture too wide for a card: 3794 x 1"},
      {"flat-961x1.png", Encoded(961, 1), "refused: picture too wide for a card: 961 x 1"},
      {"flat-960x1.png", Encoded(960, 1), "480x1"},
      {"tallest-480x2048.png", Encoded(480, 2048), "480x2048"},
      {"too-tall-480x2049.png", Encoded(480, 2049), "refused: picture too tall for a card: 480 x 2049"},
      {"tallest-481x2050.png", Encoded(481, 2050), "480x2046"},
      {"tallest-959x4090.jpg", Encoded(959, 4090, "JPG"), "480x2047"},
      {"at-the-caps-4096x4096.png", Encoded(4096, 4096), "480x480"},
      {"at-the-caps-4096x4096.jpg", Encoded(4096, 4096, "JPG"), "480x480"},
      {"at-the-side-cap-8192x2048.png", Encoded(8192, 2048), "480x120"},
      {"bomb-30000x30000.png", DeclaredPng(30000, 30000), "refused: picture too large: 30000 x 30000"},
      {"side-8193x10.png", DeclaredPng(8193, 10), "refused: picture too large: 8193 x 10"},
      {"whole-1920x1080.gif", DeclaredGif(1920, 1080), "480x270"},
      {"whole-1920x1080.bmp", Encoded(1920, 1080, "BMP"), "480x270"},
      {"whole-2048x1025.gif", DeclaredGif(2048, 1025), "refused: picture too large: 2048 x 1025"},
      {"whole-4096x4096.gif", DeclaredGif(4096, 4096), "refused: picture too large: 4096 x 4096"},
      // A GIF whose header reads 1121 x 535 while its decoder would fill a 39682-wide screen (80 MB).
      {"frame-outside-screen.gif", std::string("GIF89a\x02\x9b\x00\x00\x01\x00\xd4\x2c\x61\x02\x17\x00\x00"
                                               "\x02\x00\x02\x12\x1b\xe4", 25),
       "refused: Unable to read image data"},
      {"not-a-picture.png", "soon", "refused: Unsupported image format"},
  };
  std::map<std::string, long> cost;
  for (const auto& c : cases) {
    const fs::path file = m_dir / "pictures" / c.name;
    WriteFile(file, c.bytes);
    // Peak memory of a process does not go down again, so in a shared process one costly picture
    // would hide the cost of those after it.
    const ProcessResult run = RunProcess(QStringLiteral(ORV_NEWS_IMAGE_PROBE), {QString::fromStdString(file.string())});
    ASSERT_TRUE(run.finished && run.exitCode == 0) << c.name << ": " << run.err;
    // The probe prints the cost, a space and the outcome. The first space is the one to split at,
    // because refusals contain spaces of their own.
    const auto space = run.out.find(' ');
    EXPECT_EQ(run.out.substr(space + 1), std::string(c.outcome) + "\n") << c.name;
    cost[c.name] = std::stol(run.out.substr(0, space));
  }
  const long ordinary = std::max(cost["ordinary.png"], cost["ordinary.jpg"]);
  // The baseline has a limit of its own, 4 MiB in KiB. Otherwise a general rise in cost would lift
  // the allowances below with it and go unnoticed.
  EXPECT_LT(ordinary, 4 * 1024);
  // This needs a second pass, as the baseline is known once all pictures have been measured. A
  // refused picture may cost 1 MiB, a decoded one 11 MiB more than the ordinary one.
  for (const auto& c : cases) {
    // Refused pictures are refused before anything is decoded.
    const long allowed = std::string_view(c.outcome).starts_with("refused") ? 1024 : ordinary + 11 * 1024;
    EXPECT_LE(cost[c.name], allowed) << c.name << " took " << cost[c.name] << " KiB; an ordinary picture "
                                     << ordinary << " KiB";
  }
}

TEST_F(NewsFeedTest, PicturesTooNarrowOrTooFlatForACardAreRefusedWithAWarning) {
  m_site.Put("/img/narrow.png", Png(1, 2000), "image/png");
  m_site.Put("/img/flat.gif", DeclaredGif(3794, 1), "image/gif");
  ServeFeed(R"({"news":[{"title":"Narrow","image":")" + Image("narrow.png") + R"("},{"title":"Flat","image":")" +
            Image("flat.gif") + R"("}]})");
  auto vm = Make(true);
  services::Detach(vm->StartAsync());
  // Both warnings are awaited together, as the two downloads may finish in either order.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return Log().find("WARN  news image: picture too tall for a card: 1 x 2000") != std::string::npos &&
           Log().find("WARN  news image: picture too wide for a card: 3794 x 1") != std::string::npos;
  })) << Log();
  // A refused picture does not cost the card its place: both cards are listed, just without an
  // image or a source.
  ASSERT_EQ(vm->News()->Count(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(vm->News()->at(i)->Image().isNull()) << i;
    EXPECT_TRUE(vm->News()->at(i)->ImageSource().isEmpty()) << i;
  }
}

TEST_F(NewsFeedTest, CachedCardsAtOnceThenTheFreshOnesWithTheirPictures) {
  m_site.Put("/img/slow.png", Png(100, 50), "image/png");
  // The mirror keeps this request unanswered until the test releases it, so the cached card's
  // picture comes in after the fresh feed has replaced the card.
  m_site.SetFault("/img/slow.png", {.What = Fault::Kind::Hold});
  CacheFeed(R"({"news":[{"title":"Cached one","date":"soon","tag":"news","summary":"s","image":")" +
            Image("slow.png") + R"(","url":"https://example.org/1"}],"server":{"online":false}})");

  const std::string good = Png(960, 480);
  const std::string truncated = good.substr(0, good.size() / 2);
  m_site.Put("/img/good.png", good, "image/png");
  m_site.Put("/img/bomb.png", DeclaredPng(30000, 30000), "image/png");
  m_site.Put("/img/cut.png", truncated, "image/png");
  m_site.Put("/img/plain.png", good, "image/png");
  // The same mirror and a picture that exists, but addressed without TLS. If it is not requested,
  // the reason is the scheme and not a missing file.
  const std::string plain = "http://127.0.0.1:" + std::to_string(m_site.Port()) + "/img/plain.png";
  // Six titled entries and a null one go in and four cards come out: the null entry takes no
  // place, and "Five" and "Six" fall beyond the fourth card. The markup in the first title must
  // come through as plain text.
  ServeFeed(R"({"news":[)"
            R"({"title":"<b>Bold</b> & <i>markup</i>","date":"2026-11-16","tag":"event","summary":"One","image":")" +
            Image("good.png") + R"(","url":"https://example.org/a"},)"
            R"(null,)"
            R"({"title":"Two","date":"soon","summary":"No tag","image":")" + plain + R"("},)"
            R"({"title":"Three","tag":"Maintenance","image":")" + Image("bomb.png") + R"("},)"
            R"({"title":"Four","image":")" + Image("cut.png") + R"("},)"
            R"({"title":"Five"},{"title":"Six"}],)"
            R"("links":{"website":"https://example.org"},"server":{"online":true,"players":128}})");
  // Holding the fresh feed gives the test time to look at the cached state.
  m_site.SetFault(kFeed, {.What = Fault::Kind::Hold});

  auto vm = Make(true);
  services::Detach(vm->StartAsync());
  // The cached feed is on screen before the website answers.
  EXPECT_EQ(Titles(*vm), (std::vector<std::string>{"Cached one"}));
  EXPECT_FALSE(vm->ServerOnline());
  EXPECT_EQ(vm->PlayersText(), "Server offline");
  EXPECT_EQ(vm->News()->at(0)->Tag(), "NEWS");
  // A QPointer turns null when its card is deleted, so the test can still ask about the card after
  // the list has dropped it.
  QPointer<NewsCard> cached = vm->News()->at(0);

  ASSERT_TRUE(ProcessEventsUntil([&] { return !m_site.Held().empty(); }));
  m_site.Release(kFeed);
  ASSERT_TRUE(ProcessEventsUntil([&] { return vm->News()->Count() == 4 && vm->News()->at(0)->Title() != "Cached one"; }));
  EXPECT_EQ(Titles(*vm), (std::vector<std::string>{"<b>Bold</b> & <i>markup</i>", "Two", "Three", "Four"}));
  const NewsCard* first = vm->News()->at(0);
  EXPECT_EQ(first->Date(), "16 Nov 2026");
  EXPECT_EQ(first->Tag(), "EVENT");
  EXPECT_EQ(first->Summary(), "One");
  EXPECT_EQ(first->Url(), "https://example.org/a");
  EXPECT_EQ(vm->News()->at(1)->Date(), "soon");
  EXPECT_EQ(vm->News()->at(1)->Tag(), "");
  EXPECT_EQ(vm->News()->at(2)->Date(), "");
  EXPECT_TRUE(vm->ServerOnline());
  EXPECT_EQ(vm->PlayersText(), "128 online");

  // Pictures: the good one at the card width; the bomb and the broken file refused with a warning; the
  // plain http address never requested.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !vm->News()->at(0)->Image().isNull(); }));
  // 960 x 480 halved to the card width of 480. The provider must find a picture of the same size
  // under the card's source.
  EXPECT_EQ(first->Image().size(), QSize(480, 240));
  EXPECT_FALSE(first->ImageSource().isEmpty());
  EXPECT_EQ(services::NewsImageProvider::Find(first->ImageSource()).size(), QSize(480, 240));
  // The count has to be exactly two, one for the oversized picture and one for the cut one. Each
  // search goes on one character after the last hit, so no line is counted twice.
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
  // The result is left unused on purpose: the old card may be gone or may still receive its
  // picture, and both are fine. What counts is that it is not in the list and the first fresh card
  // keeps its own picture.
  ProcessEventsUntil([&] { return cached.isNull() || !cached->Image().isNull(); }, 5s);
  for (int i = 0; i < 4; ++i) EXPECT_NE(vm->News()->at(i), cached.data());
  EXPECT_EQ(vm->News()->at(0)->Image().size(), QSize(480, 240));
  EXPECT_EQ(Log().find("unobserved task"), std::string::npos) << Log();
}

TEST_F(NewsFeedTest, ServerStatusAndAFeedThatCannotBeFetched) {
  // A player count of 0 is a real number and is shown, while a missing one leaves the text empty.
  // Offline wins over a count, so 12 players do not appear. Without a server entry the server
  // counts as offline, but no text says so.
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
    // The mirror keeps its requests across the cases, so each case compares with its own starting
    // count. One more request means that the failed feed was not asked for again.
    const std::size_t before = m_site.RequestsFor(kFeed).size();
    services::Detach(vm->StartAsync());
    // The website fails: what the cache showed stays.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Log().find("WARN  feed: ") != std::string::npos; }));
    ASSERT_EQ(m_site.RequestsFor(kFeed).size(), before + 1);
    EXPECT_EQ(vm->ServerOnline(), c.online);
    EXPECT_EQ(vm->PlayersText().toStdString(), c.players);
    EXPECT_EQ(vm->News()->Count(), 0);
    // Without this the next case would find the old warning and stop waiting before its own
    // request had failed.
    m_log.Clear();
  }
}

TEST_F(NewsFeedTest, PreviewSamples) {
  auto downloading = Make();
  downloading->FillPreview(Stage::Downloading);
  EXPECT_EQ(downloading->Stage(), Stage::Downloading);
  EXPECT_EQ(downloading->Status(), "Downloading update 1.0.3");
  EXPECT_EQ(downloading->Detail(), "1.24 GB / 3.80 GB   ·   18.4 MB/s   ·   2 min left");
  // This fits the sample text above: 1.24 of 3.80 GB is 0.326, rounded to 0.33. The total is a
  // separate figure. Exact comparison works because the samples are fixed values.
  EXPECT_EQ(downloading->PhaseProgress(), 0.33);
  EXPECT_EQ(downloading->TotalProgress(), 0.41);
  EXPECT_EQ(downloading->VersionText(), "Game 1.0.3  ·  Launcher 1.0.0");
  EXPECT_TRUE(downloading->ServerOnline());
  EXPECT_EQ(downloading->PlayersText(), "128 online");
  // Fatal when it fails, because the loop below reads four cards by index.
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
  // QML finds the role by its name, so the name "card" checked below matters as much as the object
  // returned here.
  EXPECT_EQ(ready->News()->data(index, viewmodels::NewsCardList::CardRole).value<QObject*>(), ready->News()->at(3));
  EXPECT_EQ(ready->News()->roleNames().value(viewmodels::NewsCardList::CardRole), "card");
}

}  // namespace
}  // namespace orv::launcher::tests
