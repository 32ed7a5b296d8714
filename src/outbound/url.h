// The parts of URLs that outbound requests need: checking a request target, splitting a target
// into scheme, host and port for the proxy choice, and checking a proxy URL.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace pavlet::webclient {

struct URL {
  std::string scheme;  // lower case; empty for an absolute path
  std::string user_info;
  std::string host;  // without the brackets of an IPv6 address
  std::string port;  // decimal digits, or empty when the URL names none
  std::string rest;  // path, query and fragment as written
};

// Parses an absolute URL ("scheme://host:port/path") or an absolute path ("/path"), as a request
// target must be. Errors read `parse "<shown>": <reason>`, with `shown` standing for the URL
// (it may mask parts of it) and the reason one of "invalid control character in URL", "missing
// protocol scheme", "invalid URI for request", "invalid userinfo", "missing ']' in host",
// "invalid character "c" in host name", "invalid port ":p" after host".
Result<URL> ParseRequestURL(std::string_view raw, std::string_view shown);

// `url` with the user name and password of its authority shown as "***"
// ("https://***@host/path"): wherever an URL is shown (log, errors, notifications, records).
std::string RedactUserInfo(std::string_view url);

// The port of `url`, or the default port of its scheme (80 for http, 443 for https).
std::string PortOrDefault(const URL& url);

// `host` ready to be joined with ":port": IPv6 addresses in brackets.
std::string HostForURL(std::string_view host);

}  // namespace pavlet::webclient
