/*
 * Turns ClientSettings into an HTTP client, sends a single request on it and sorts the failures.
 * SendOnce calls NewTLSClient, which scales the limits and picks the proxy through MakeTransport
 * and ChooseProxy, and then sends. A failed exchange goes through CheckOffline, which recognises
 * an unreachable peer purely by the wording of the error, so the texts of the HTTP layer and the
 * markers here have to agree.
 */
#include "outbound/web_client.h"

#include <limits>
#include <vector>

#include "common/format.h"
#include "outbound/url.h"

namespace pavlet::webclient {
namespace {

// Each marker after the first begins with the space that follows its comma, so " connection
// refused" is found after "cannot connect:" but not at the very start of a text.
constexpr std::string_view kOfflineMarkers =
    "timeout, connection refused, connection was aborted, no such host, connection was forcibly "
    "closed";

// `value` units times `factor`; 0 for values that leave the setting to the library.
std::int64_t Scaled(std::int64_t value, std::int64_t factor) {
  if (value <= 0) return 0;
  // Half the range of long leaves room for MakeTransport to add two scaled limits. Comparing with
  // limit / factor before multiplying keeps the product from overflowing.
  const std::int64_t limit = std::numeric_limits<long>::max() / 2;
  return value > limit / factor ? limit : value * factor;
}

// The pieces of the marker text, split at every comma and not trimmed.
std::vector<std::string_view> OfflineMarkers() {
  std::vector<std::string_view> markers;
  std::string_view rest = kOfflineMarkers;
  for (;;) {
    auto comma = rest.find(',');
    markers.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) return markers;
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace

void FormatValue(std::string& out, const ClientSettings& settings, FormatSpec form) {
  const ClientLimits& limits = settings.limits;
  RecordPrinter record(out, form);
  // "%v" prints the values without names, so the order of these calls is part of the output.
  record.Field("MaxIdleConns", limits.MaxIdleConns)
      .Field("MaxIdleConnsPerHost", limits.MaxIdleConnsPerHost)
      .Field("IdleConnTimeoutMinute", limits.IdleConnTimeoutMinute)
      .Field("TimeoutMinute", limits.TimeoutMinute)
      .Field("DialTimeoutSecond", limits.DialTimeoutSecond)
      .Field("DialKeepAliveSecond", limits.DialKeepAliveSecond)
      .Field("TLSHandshakeTimeoutSecond", limits.TLSHandshakeTimeoutSecond)
      .Field("ExpectContinueTimeoutSecond", limits.ExpectContinueTimeoutSecond)
      .Field("UseIEProxy", settings.use_system_proxy)
      .Field("ProxySetting", settings.proxy)
      .Field("ValidateSSLCertificate", settings.verify_certificates);
}

Transport MakeTransport(const ClientSettings& settings) {
  const ClientLimits& limits = settings.limits;
  Transport out;
  // A limit of 0 adds nothing to the sum: 5 s to dial and none for TLS give 5000 ms.
  out.connect_timeout_ms =
      Scaled(limits.DialTimeoutSecond, 1000) + Scaled(limits.TLSHandshakeTimeoutSecond, 1000);
  out.keep_alive_seconds = Scaled(limits.DialKeepAliveSecond, 1);
  out.max_idle_conns = Scaled(limits.MaxIdleConns, 1);
  // MaxIdleConnsPerHost has no counterpart: a client sends one request and pools nothing.
  out.idle_conn_timeout_seconds = Scaled(limits.IdleConnTimeoutMinute, 60);
  out.expect_continue_timeout_ms = Scaled(limits.ExpectContinueTimeoutSecond, 1000);
  if (settings.use_system_proxy) {
    out.proxy.system = true;
  } else {
    out.proxy = ChooseProxy(settings.proxy);
  }
  return out;
}

ProxyChoice ChooseProxy(const ProxySetting& proxy) {
  ProxyChoice system;
  system.system = true;
  if (proxy.IP.empty()) return system;
  std::string text = Sprintf("%s://%s:%d", proxy.Protocol, HostForURL(proxy.IP), proxy.Port);
  Result<URL> parsed = ParseRequestURL(text, text);
  // A Protocol starting with "/" makes the text parse as an absolute path, which succeeds with an
  // empty scheme and no host.
  if (parsed.err() || parsed.value().scheme.empty()) return system;
  ProxyChoice choice;
  // Built from the parsed parts, so the scheme is in lower case and user info written into IP is
  // left out. Parsing took the brackets off "[::1]"; HostForURL puts them back.
  choice.url =
      parsed.value().scheme + "://" + HostForURL(parsed.value().host) + ":" + parsed.value().port;
  choice.has_credentials = true;
  choice.user_name = proxy.UserName;
  choice.password = proxy.Password;
  return choice;
}

std::shared_ptr<HTTPClient> NewTLSClient(const ClientSettings& settings, Env& env) {
  return std::make_shared<HTTPClient>(MakeTransport(settings), settings.verify_certificates,
                                      Scaled(settings.limits.TimeoutMinute, 60 * 1000),
                                      SystemProxy::FromEnvironment(env));
}

Error CheckOffline(const Error& err) {
  if (!err) return err;
  const std::string text = err.Text();
  for (std::string_view marker : OfflineMarkers()) {
    if (text.find(marker) != std::string::npos) {
      return Error::New("ErrClientOffline : " + text);
    }
  }
  return err;
}

Result<std::shared_ptr<HttpResponse>> SendOnce(const ClientSettings& settings,
                                               const Request& request, Env& env) {
  // The pointer to the client lasts until the end of this statement, so Do has returned before it
  // is let go.
  Result<std::shared_ptr<HttpResponse>> result = NewTLSClient(settings, env)->Do(request);
  if (!result.ok()) return CheckOffline(result.err());
  return result;
}

}  // namespace pavlet::webclient
