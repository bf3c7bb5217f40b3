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

// ctext of a comment: HTAB, SP, visible ASCII but the parentheses and the backslash, and obs-text.
bool CommentChar(unsigned char c) {
  return c == '\t' || c == ' ' || (c >= 0x21 && c <= 0x7E && c != '(' && c != ')' && c != '\\') || c >= 0x80;
}

// What a backslash may quote: HTAB, SP, visible ASCII and obs-text.
bool QuotableChar(unsigned char c) { return c == '\t' || c == ' ' || (c >= 0x21 && c <= 0x7E) || c >= 0x80; }

// comment = "(" *( ctext / quoted-pair / comment ) ")", starting at s[i] == '('. Moves `i` past it; false
// when it is malformed or never closed. A line end inside would otherwise start a header of its own.
bool SkipComment(std::string_view s, size_t& i) {
  int depth = 0;
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) {
        ++i;
        return true;
      }
    } else if (c == '\\') {
      if (++i == s.size() || !QuotableChar(static_cast<unsigned char>(s[i]))) return false;
    } else if (!CommentChar(c)) {
      return false;
    }
  }
  return false;
}

// product *( RWS ( product / comment ) ), product = token [ "/" token ].
bool ValidUserAgent(std::string_view s) {
  size_t i = 0;
  bool any = false;
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t') {
      ++i;
      continue;
    }
    if (s[i] == '(') {
      if (!any || !SkipComment(s, i)) return false;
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
