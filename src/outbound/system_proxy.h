// The system proxy settings of Linux: the proxy environment variables of the process. They are
// read and matched here rather than by the HTTP library, which reads only some of the names and
// lets an exception list override even an explicitly chosen proxy.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "env/env.h"
#include "outbound/url.h"

namespace pavlet::webclient {

// The exception list of NO_PROXY/no_proxy: entries separated by commas, each "*" (every host),
// an IP address or CIDR range, or a host name that also covers its subdomains (a leading "." or
// "*." covers only the subdomains); an entry with ":port" matches that port alone. Loopback
// addresses and "localhost" are exempt only when listed.
class NoProxyList {
 public:
  explicit NoProxyList(std::string_view list);
  // Whether a request to `host` (lower case, no brackets) and `port` goes without the proxy.
  bool Exempts(const std::string& host, const std::string& port) const;

 private:
  struct Entry {
    enum Kind { kAddress, kRange, kDomain } kind;
    unsigned char address[16];
    int prefix_bits;     // kRange
    std::string domain;  // kDomain: with a leading "."
    bool match_bare;     // kDomain: the domain itself matches too
    std::string port;    // empty matches every port
  };

  bool all_ = false;
  std::vector<Entry> entries_;
};

class SystemProxy {
 public:
  // Reads HTTP_PROXY or http_proxy, HTTPS_PROXY or https_proxy, NO_PROXY or no_proxy; the
  // upper-case name wins when both are set.
  static SystemProxy FromEnvironment(Env& env);

  // The proxy URL for a request to `target`, "" to connect directly: the https variable for
  // https targets, the http variable for http targets. A value without "://" is taken as
  // "http://" + value.
  std::string ForURL(const URL& target) const;

 private:
  SystemProxy(std::string http, std::string https, std::string_view no_proxy);

  std::string http_;
  std::string https_;
  NoProxyList no_proxy_;
};

}  // namespace pavlet::webclient
