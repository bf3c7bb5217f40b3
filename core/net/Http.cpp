#include "core/net/Http.h"

#include <curl/curl.h>

#include "core/BuildValues.h"
#include "core/Errors.h"

namespace orv::launcher::core::net::Http {

namespace {

bool TokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// product *( RWS ( product / comment ) ), product = token [ "/" token ]; comments without nesting.
bool ValidUserAgent(std::string_view s) {
  size_t i = 0;
  bool any = false;
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t') {
      ++i;
      continue;
    }
    if (s[i] == '(') {
      auto close = s.find(')', i);
      if (close == std::string_view::npos || !any) return false;
      i = close + 1;
      continue;
    }
    size_t start = i;
    while (i < s.size() && TokenChar(s[i])) ++i;
    if (i == start) return false;
    if (i < s.size() && s[i] == '/') {
      size_t v = ++i;
      while (i < s.size() && TokenChar(s[i])) ++i;
      if (i == v) return false;
    }
    any = true;
    if (i < s.size() && s[i] != ' ' && s[i] != '\t') return false;
  }
  return any;
}

}  // namespace

std::shared_ptr<HttpClient> Create(const std::string& userAgent) {
  if (!ValidUserAgent(userAgent)) throw ArgumentException("The format of value '" + userAgent + "' is invalid.");
  return std::make_shared<HttpClient>(HttpClientSettings{userAgent, BuildValues::CaFile()});
}

std::string HostOf(const std::string& url) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
  char* host = nullptr;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
    return url;
  std::string text(host);
  curl_free(host);
  return text;
}

}  // namespace orv::launcher::core::net::Http
