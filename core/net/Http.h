#pragma once
// The factory of the launcher's HTTP client with its fixed transport settings.
#include <memory>
#include <string>

#include "core/net/HttpClient.h"

namespace orv::launcher::core::net::Http {

// A new client sending `userAgent` (product tokens such as "OrvandelLauncher/1.0.7"; anything else is
// an ArgumentException) and trusting the build's extra CA besides the system's.
std::shared_ptr<HttpClient> Create(const std::string& userAgent);

// The host name of an absolute URL, as log lines name a server ("127.0.0.1", "[::1]", "cdn.example");
// the text itself when it is not a URL.
std::string HostOf(const std::string& url);

}  // namespace orv::launcher::core::net::Http
