/*
 * Chooses the proxy URL for a request from environment values. Building a SystemProxy parses the
 * exception list once into addresses, ranges and domains; ForURL then picks the value for the
 * target's scheme and drops it when an entry matches the target's host and port. IPv4 and IPv6
 * addresses share one 16-byte form, so the same comparisons serve both families. A malformed range
 * is skipped without an error.
 */
#include "outbound/system_proxy.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "common/strings.h"

namespace pavlet::webclient {
namespace {

// An IPv4 or IPv6 address in 16 bytes, IPv4 as an IPv4-mapped IPv6 address.
bool ParseAddress(const std::string& text, unsigned char out[16]) {
  in_addr v4;
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    std::memcpy(out, mapped, 12);
    std::memcpy(out + 12, &v4, 4);
    return true;
  }
  return inet_pton(AF_INET6, text.c_str(), out) == 1;
}

bool SamePrefix(const unsigned char a[16], const unsigned char b[16], int bits) {
  int whole = bits / 8;
  if (std::memcmp(a, b, static_cast<std::size_t>(whole)) != 0) return false;
  int rest = bits % 8;
  // Besides saving work, this return keeps bits = 128 from reading a[16], one past the end. With
  // bits = 100, 12 whole bytes are compared and then the top 4 bits of the next under mask 0xf0.
  if (rest == 0) return true;
  unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

// "host:port" or "[v6]:port"; false when `entry` has no port part.
bool SplitPort(const std::string& entry, std::string& host, std::string& port) {
  auto colon = entry.rfind(':');
  if (colon == std::string::npos) return false;
  std::string head = entry.substr(0, colon);
  // In "[::1]" without a port the last colon lies inside the brackets, so head is "[:" and is
  // turned down here; the caller then strips the brackets itself.
  if (head.find(':') != std::string::npos && !(head.front() == '[' && head.back() == ']')) {
    return false;  // a bare IPv6 address
  }
  if (head.size() >= 2 && head.front() == '[' && head.back() == ']') {
    head = head.substr(1, head.size() - 2);
  }
  host = head;
  port = entry.substr(colon + 1);
  return true;
}

}  // namespace

NoProxyList::NoProxyList(std::string_view list) {
  std::size_t start = 0;
  // The last item ends at list.size(), which leaves start one past it and ends the loop.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string item = AsciiLowered(Trim(list.substr(start, comma - start)));
    start = comma + 1;
    if (item.empty()) continue;
    if (item == "*") {
      // Exempts asks all_ first, so neither the entries collected so far nor the rest of the list
      // matter any more.
      all_ = true;
      return;
    }
    Entry entry{};
    auto slash = item.find('/');
    if (slash != std::string::npos) {
      char* end = nullptr;
      long bits = std::strtol(item.c_str() + slash + 1, &end, 10);
      bool v4 = item.find(':') == std::string::npos;
      if (ParseAddress(item.substr(0, slash), entry.address) && end && *end == '\0' &&
          slash + 1 < item.size() && bits >= 0 && bits <= (v4 ? 32 : 128)) {
        entry.kind = Entry::kRange;
        entry.prefix_bits = static_cast<int>(v4 ? bits + 96 : bits);
        entries_.push_back(entry);
      }
      continue;
    }
    std::string host = item;
    if (!SplitPort(item, host, entry.port)) entry.port.clear();
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    }
    if (ParseAddress(host, entry.address)) {
      entry.kind = Entry::kAddress;
      entries_.push_back(entry);
      continue;
    }
    if (host.empty()) continue;
    if (host.rfind("*.", 0) == 0) host = host.substr(1);
    entry.kind = Entry::kDomain;
    // "example.com" is stored as ".example.com" with match_bare set, while "*.example.com" and
    // ".example.com" give the same domain without it. The leading dot keeps the suffix test from
    // accepting "notexample.com".
    entry.match_bare = host.front() != '.';
    entry.domain = entry.match_bare ? "." + host : host;
    entries_.push_back(entry);
  }
}

bool NoProxyList::Exempts(const std::string& host, const std::string& port) const {
  if (all_) return true;
  unsigned char address[16];
  bool is_address = ParseAddress(host, address);
  for (const Entry& entry : entries_) {
    if (!entry.port.empty() && entry.port != port) continue;
    switch (entry.kind) {
      case Entry::kAddress:
        if (is_address && std::memcmp(address, entry.address, 16) == 0) return true;
        break;
      case Entry::kRange:
        if (is_address && SamePrefix(address, entry.address, entry.prefix_bits)) return true;
        break;
      case Entry::kDomain:
        if (host.size() > entry.domain.size() &&
            host.compare(host.size() - entry.domain.size(), std::string::npos, entry.domain) == 0) {
          return true;
        }
        if (entry.match_bare && host == entry.domain.substr(1)) return true;
        break;
    }
  }
  return false;
}

SystemProxy::SystemProxy(std::string http, std::string https, std::string_view no_proxy)
    : http_(std::move(http)), https_(std::move(https)), no_proxy_(no_proxy) {}

SystemProxy SystemProxy::FromEnvironment(Env& env) {
  const auto either = [&](const char* upper, const char* lower) {
    std::string value = env.Variable(upper);
    // An empty upper-case variable counts as unset and lets the lower-case one decide.
    return value.empty() ? env.Variable(lower) : value;
  };
  return SystemProxy(either("HTTP_PROXY", "http_proxy"), either("HTTPS_PROXY", "https_proxy"),
                     either("NO_PROXY", "no_proxy"));
}

std::string SystemProxy::ForURL(const URL& target) const {
  std::string proxy;
  if (target.scheme == "https") {
    proxy = https_;
  } else if (target.scheme == "http") {
    proxy = http_;
  }
  proxy = std::string(Trim(proxy));
  // The port is filled in from the scheme, so an entry "example.com:443" matches an https URL that
  // names no port.
  if (proxy.empty() || no_proxy_.Exempts(target.host, PortOrDefault(target))) return {};
  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  return proxy;
}

}  // namespace pavlet::webclient
