/*
 * Splits request targets and proxy URLs into scheme, user info, host, port and rest, keeping
 * percent escapes as written. ParseRequestURL hands the text to Parse, which looks for control
 * characters first, then cuts from left to right and leaves host and port to HostPort. The first
 * failed check ends the parse, and ParseRequestURL puts the shown text before its reason. The
 * remaining functions work on raw text or on parts already split.
 */
#include "outbound/url.h"

#include <algorithm>

#include "common/format.h"
#include "common/strings.h"

namespace pavlet::webclient {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool HasControl(std::string_view text) {
  for (char c : text) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed and would
    // count as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The length of the scheme before its ":", 0 when the text has none.
std::size_t SchemeLength(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (IsAlpha(c)) continue;
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) return 0;
      continue;
    }
    return c == ':' ? i : 0;
  }
  return 0;
}

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

bool ValidUserInfo(std::string_view text) {
  for (char c : text) {
    if (IsAlpha(c) || IsDigit(c)) continue;
    if (std::string_view("-._:~!$&'()*+,;=%@").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Characters a host name may hold as written in a URL; bytes of international names pass.
bool ValidHostChar(char c) {
  if (IsAlpha(c) || IsDigit(c) || static_cast<unsigned char>(c) >= 0x80) return true;
  return std::string_view("-._~!$&'()*+,;=%").find(c) != std::string_view::npos;
}

Error HostPort(std::string_view authority, URL& url) {
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return Error::New("missing ']' in host");
    // For "[::1]:80" close is 4, so the host is the 3 characters "::1" and ":80" is left for the
    // port.
    url.host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && (after.front() != ':' || !AllDigits(after.substr(1)))) {
      return Errorf("invalid port \"%s\" after host", after);
    }
    if (!after.empty()) port = after.substr(1);
  } else {
    // The last colon starts the port. An earlier one stays in the host and is refused there, so an
    // IPv6 address needs its brackets.
    auto colon = authority.rfind(':');
    std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      std::string_view after = authority.substr(colon);
      if (!AllDigits(after.substr(1))) {
        return Errorf("invalid port \"%s\" after host", after);
      }
      port = after.substr(1);
    }
    for (char c : host) {
      if (!ValidHostChar(c)) {
        return Errorf("invalid character \"%s\" in host name", std::string_view(&c, 1));
      }
    }
    url.host = AsciiLowered(host);
  }
  url.port = port;
  return Error();
}

Result<URL> Parse(std::string_view raw) {
  URL url;
  if (HasControl(raw)) return Error::New("invalid control character in URL");
  if (!raw.empty() && raw.front() == '/') {
    url.rest = raw;
    return url;
  }
  std::size_t scheme = SchemeLength(raw);
  if (scheme == 0) {
    bool empty_scheme = !raw.empty() && raw.front() == ':';
    return Error::New(empty_scheme ? "missing protocol scheme" : "invalid URI for request");
  }
  url.scheme = AsciiLowered(raw.substr(0, scheme));
  std::string_view rest = raw.substr(scheme + 1);
  if (rest.substr(0, 2) != "//") return Error::New("invalid URI for request");
  rest.remove_prefix(2);
  // Cutting the authority off first keeps an "@" or ":" in the path or query from being read as
  // user info or port.
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  url.rest = end == std::string_view::npos ? std::string() : std::string(rest.substr(end));
  // User info may itself hold "@", so the last one separates: "u@x:p@h" gives user info "u@x:p"
  // and host "h".
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    url.user_info = authority.substr(0, at);
    if (!ValidUserInfo(url.user_info)) return Error::New("invalid userinfo");
    authority.remove_prefix(at + 1);
  }
  if (Error err = HostPort(authority, url)) return err;
  return url;
}

}  // namespace

Result<URL> ParseRequestURL(std::string_view raw, std::string_view shown) {
  Result<URL> parsed = Parse(raw);
  if (!parsed.ok()) return Errorf("parse \"%s\": %s", shown, parsed.err().Text());
  return parsed;
}

std::string RedactUserInfo(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t start = scheme_end + 3;
  // With nothing after the authority the search gives npos, which min turns into the length of the
  // text.
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string shown(url.substr(0, start));
  shown += "***";
  shown += url.substr(start + at);
  return shown;
}

std::string PortOrDefault(const URL& url) {
  if (!url.port.empty()) return url.port;
  return url.scheme == "https" ? "443" : "80";
}

std::string HostForURL(std::string_view host) {
  // A colon was found, so the host is not empty and front() may be read.
  if (host.find(':') != std::string_view::npos && host.front() != '[') {
    return "[" + std::string(host) + "]";
  }
  return std::string(host);
}

}  // namespace pavlet::webclient
