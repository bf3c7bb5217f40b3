// The development channel for the demo: the launcher's two built-in mirrors and its website on
// 127.0.0.1, with the build's development CA and channel key. It publishes release 1.0.0 of a small
// demo game, and release 1.0.1 when it receives SIGUSR1 (or at once with --release 2); the website
// serves a news feed with pictures. It runs until SIGINT or SIGTERM.
//
//   orv_devserver --client <demo client executable> [--ready <file>] [--release 1|2]
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/feed/FeedJson.h"
#include "core/feed/LauncherFeed.h"
#include "tests/support/TestChannel.h"

namespace fs = std::filesystem;
using orv::tests::ChannelBuilder;
using orv::tests::ChannelKey;
using orv::tests::TestChannel;
namespace feed = orv::launcher::core::feed;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes that do not compress, so the download takes a visible moment.
std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
  return bytes;
}

std::vector<ChannelBuilder::File> Release(const std::string& version, const std::string& client) {
  std::vector<ChannelBuilder::File> files = {
      {"KeltoClient.x86_64", client, true},
      {"release.txt", version + "\n"},
      {"Data/world.dat", Noise(6u << 20, version == "1.0.0" ? 1u : 2u)},
      {"Data/music.dat", Noise(3u << 20, 7u)},  // the same in both releases: not downloaded again
  };
  if (version == "1.0.0") files.push_back({"Data/old-notes.txt", "Removed by the next release.\n"});
  else files.push_back({"Data/patch-notes.txt", "Release " + version + ": the ember forge opens.\n"});
  return files;
}

// A news picture: an ember glow over dark iron, in one of four hues.
std::string NewsPicture(int index) {
  const QColor hues[] = {QColor(255, 106, 26), QColor(242, 196, 107), QColor(200, 60, 40), QColor(120, 160, 255)};
  QImage image(480, 280, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 280);
  sky.setColorAt(0, QColor(22, 10, 8));
  sky.setColorAt(1, QColor(60, 22, 10));
  p.fillRect(image.rect(), sky);
  QRadialGradient glow(240 + 60 * (index - 1.5), 170, 200);
  glow.setColorAt(0, hues[index % 4]);
  glow.setColorAt(1, Qt::transparent);
  p.fillRect(image.rect(), glow);
  QPainterPath ridge;
  ridge.moveTo(0, 280);
  std::mt19937 rng(static_cast<unsigned>(index) + 11u);
  for (int x = 0; x <= 480; x += 40) ridge.lineTo(x, 190 + static_cast<int>(rng() % 60));
  ridge.lineTo(480, 280);
  p.fillPath(ridge, QColor(12, 6, 5));
  p.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png.toStdString();
}

std::string Feed(const std::string& site) {
  feed::LauncherFeed f;
  const char* items[][4] = {
      {"The ember forge opens its gates", "2026-11-16", "announcement", "Release 1.0.1 brings the forge."},
      {"Guild siege this Saturday", "2026-11-14", "event", "Register your guild before Friday midnight."},
      {"Maintenance: Tuesday 06:00", "2026-11-12", "maintenance", "About one hour."},
      {"What already works in game", "2026-11-10", "development", "A demo channel served from this machine."},
  };
  for (int i = 0; i < 4; ++i) {
    feed::NewsItem item;
    item.Title = items[i][0];
    item.Date = items[i][1];
    item.Tag = items[i][2];
    item.Summary = items[i][3];
    item.Image = site + "/media/news" + std::to_string(i + 1) + ".png";
    item.Url = site + "/news/" + std::to_string(i + 1);
    f.News->push_back(item);
  }
  f.Links = feed::FeedLinks{site, site + "/rankings", site + "/register", site + "/discord"};
  f.Server = feed::ServerStatus{true, 42};
  return feed::FeedJson::Write(f);
}

}  // namespace

int main(int argc, char** argv) {
  std::string client, ready;
  int release = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--client") == 0) client = argv[i + 1];
    else if (std::strcmp(argv[i], "--ready") == 0) ready = argv[i + 1];
    else if (std::strcmp(argv[i], "--release") == 0) release = std::atoi(argv[i + 1]);
  }
  if (client.empty()) {
    std::fprintf(stderr, "usage: %s --client <demo client> [--ready <file>] [--release 1|2]\n", argv[0]);
    return 2;
  }

  sigset_t handled;
  sigemptyset(&handled);
  for (int s : {SIGUSR1, SIGINT, SIGTERM}) sigaddset(&handled, s);
  pthread_sigmask(SIG_BLOCK, &handled, nullptr);  // before the server threads start, so they inherit it

  try {
    const std::string clientBytes = ReadFile(client);
    TestChannel channel(ORV_DEV_PORT_A, ORV_DEV_PORT_B, ChannelKey::Development());
    const std::string site = channel.B.Url("");
    channel.B.Put("/api/launcher/feed", Feed(site), "application/json");
    for (int i = 1; i <= 4; ++i) channel.B.Put("/media/news" + std::to_string(i) + ".png", NewsPicture(i - 1), "image/png");

    auto publish = [&](const std::string& version) {
      // The second release comes with a notice, which the launcher shows as its banner.
      if (version != "1.0.0") channel.Builder.Pointer().Notice = "Release " + version + " is out: the ember forge opens its gates.";
      channel.PublishGame(version, Release(version, clientBytes));
      std::printf("devserver: the channel serves release %s\n", version.c_str());
      std::fflush(stdout);
    };
    publish("1.0.0");
    if (release >= 2) publish("1.0.1");
    std::printf("devserver: mirrors %s and %s, website %s\n", channel.A.Url("/").c_str(),
                channel.B.Url(TestChannel::FallbackPrefix).c_str(), site.c_str());
    std::fflush(stdout);
    if (!ready.empty()) {
      const fs::path tmp = ready + ".tmp";
      std::ofstream(tmp) << "ready\n";
      fs::rename(tmp, ready);
    }

    for (;;) {
      int received = 0;
      sigwait(&handled, &received);
      if (received != SIGUSR1) break;
      if (release < 2) {
        release = 2;
        publish("1.0.1");
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "devserver: %s\n", e.what());
    return 1;
  }
  return 0;
}
