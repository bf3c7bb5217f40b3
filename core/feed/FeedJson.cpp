/*
 * Turns feed JSON into a LauncherFeed and back, in one forward pass each way. Read hands a single
 * JsonCursor to one reader per nested value, and each reader must consume its whole value before
 * the next member name is taken. Write drives one JsonWriter through the same shape, so a new
 * record member needs a line on both sides to survive the cache. No state outlives a call.
 */
#include "core/feed/FeedJson.h"

#include <utility>

#include "core/JsonCursor.h"
#include "core/JsonWriter.h"

namespace orv::launcher::core::feed::FeedJson {

namespace {

// Each branch must consume one value, which is why unknown names end in Skip. Object returns false
// for a null.
std::optional<NewsItem> ReadNewsItem(JsonCursor& c) {
  NewsItem r;
  if (!c.Object([&](std::string_view name) {
        if (name == "title") r.Title = c.ReadText();
        else if (name == "date") r.Date = c.ReadText();
        else if (name == "tag") r.Tag = c.ReadText();
        else if (name == "summary") r.Summary = c.ReadText();
        else if (name == "image") r.Image = c.ReadText();
        else if (name == "url") r.Url = c.ReadText();
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

// A null list gives none, while [] gives an empty list; [null, {}] gives two elements, a none and
// an item with its defaults.
std::optional<std::vector<std::optional<NewsItem>>> ReadNews(JsonCursor& c) {
  std::vector<std::optional<NewsItem>> news;
  if (!c.Array([&] { news.push_back(ReadNewsItem(c)); })) return std::nullopt;
  return news;
}

std::optional<FeedLinks> ReadLinks(JsonCursor& c) {
  FeedLinks r;
  if (!c.Object([&](std::string_view name) {
        if (name == "website") r.Website = c.ReadText();
        else if (name == "rankings") r.Rankings = c.ReadText();
        else if (name == "register") r.Register = c.ReadText();
        else if (name == "discord") r.Discord = c.ReadText();
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

// A null count is taken before ReadInt32 is tried, since that yields a plain number; 5 followed by
// a repeated null ends as none.
std::optional<ServerStatus> ReadServer(JsonCursor& c) {
  ServerStatus r;
  if (!c.Object([&](std::string_view name) {
        if (name == "online") r.Online = c.ReadBool();
        else if (name == "players") r.Players = c.TakeNull() ? std::nullopt : std::optional(c.ReadInt32());
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

void WriteNewsItem(JsonWriter& w, const NewsItem& r) {
  w.Begin('{');
  w.Text("title", r.Title);
  w.Text("date", r.Date);
  w.Text("tag", r.Tag);
  w.Text("summary", r.Summary);
  w.Text("image", r.Image);
  w.Text("url", r.Url);
  w.End('}');
}

}  // namespace

// An empty object gives a feed with an empty news list, default links and no server, unlike null.
std::optional<LauncherFeed> Read(std::string_view json) {
  JsonCursor c(json);
  LauncherFeed r;
  if (!c.Object([&](std::string_view name) {
        if (name == "news") r.News = ReadNews(c);
        else if (name == "links") r.Links = ReadLinks(c);
        else if (name == "server") r.Server = ReadServer(c);
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

std::string Write(const LauncherFeed& feed) {
  JsonWriter w;
  w.Begin('{');
  if (feed.News) {
    w.Name("news");
    w.Begin('[');
    for (const auto& item : *feed.News) {
      // Called for none items too, so they keep their place in the list.
      w.Element();
      if (item) WriteNewsItem(w, *item);
      else w.Null();
    }
    w.End(']');
  }
  if (feed.Links) {
    w.Name("links");
    w.Begin('{');
    w.Text("website", feed.Links->Website);
    w.Text("rankings", feed.Links->Rankings);
    w.Text("register", feed.Links->Register);
    w.Text("discord", feed.Links->Discord);
    w.End('}');
  }
  if (feed.Server) {
    w.Name("server");
    w.Begin('{');
    w.Bool("online", feed.Server->Online);
    // Tests for presence, not value: a count of 0 is written.
    if (feed.Server->Players) w.Int("players", *feed.Server->Players);
    w.End('}');
  }
  w.End('}');
  return w.Take();
}

}  // namespace orv::launcher::core::feed::FeedJson
