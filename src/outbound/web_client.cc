#include "outbound/web_client.h"

#include <limits>
#include <vector>

#include "common/format.h"
#include "outbound/url.h"

namespace pavlet::webclient {
namespace {

constexpr std::string_view kOfflineMarkers =
    "timeout, connection refused, connection was aborted, no such host, connection was forcibly "
    "closed";

// `value` units times `factor`; 0 for values that leave the setting to the library.
std::int64_t Scaled(std::int64_t value, std::int64_t factor) {
  if (value <= 0) return 0;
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

Transport MakeTransport(const ClientConfig& config) {
  Transport out;
  out.connect_timeout_ms =
      Scaled(config.DialTimeoutSecond, 1000) + Scaled(config.TLSHandshakeTimeoutSecond, 1000);
  out.keep_alive_seconds = Scaled(config.DialKeepAliveSecond, 1);
  out.max_idle_conns = Scaled(config.MaxIdleConns, 1);
  // MaxIdleConnsPerHost has no counterpart: a client sends one request and pools nothing.
  out.idle_conn_timeout_seconds = Scaled(config.IdleConnTimeoutMinute, 60);
  out.expect_continue_timeout_ms = Scaled(config.ExpectContinueTimeoutSecond, 1000);
  if (config.UseIEProxy) {
    out.proxy.system = true;
  } else {
    out.proxy = ChooseProxy(config.ProxySetting);
  }
  return out;
}

ProxyChoice ChooseProxy(const ProxySetting& proxy) {
  ProxyChoice system;
  system.system = true;
  if (proxy.IP.empty()) return system;
  std::string text = Sprintf("%s://%s:%d", proxy.Protocol, HostForURL(proxy.IP), proxy.Port);
  Result<URL> parsed = ParseRequestURL(text, text);
  if (parsed.err() || parsed.value().scheme.empty()) return system;
  ProxyChoice choice;
  choice.url =
      parsed.value().scheme + "://" + HostForURL(parsed.value().host) + ":" + parsed.value().port;
  choice.has_credentials = true;
  choice.user_name = proxy.UserName;
  choice.password = proxy.Password;
  return choice;
}

std::shared_ptr<HTTPClient> NewTLSClient(const ClientConfig& config, Env& env) {
  return std::make_shared<HTTPClient>(MakeTransport(config), config.ValidateSSLCertificate,
                                      Scaled(config.TimeoutMinute, 60 * 1000),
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

Result<std::shared_ptr<HttpResponse>> SendOnce(const ClientConfig& config, const Request& request,
                                               Env& env) {
  Result<std::shared_ptr<HttpResponse>> result = NewTLSClient(config, env)->Do(request);
  if (!result.ok()) return CheckOffline(result.err());
  return result;
}

}  // namespace pavlet::webclient
