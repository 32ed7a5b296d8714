// HTTP clients made from ClientSettings, one per attempt, and the one call that makes a client and
// sends on it. Transport failures meaning the other side cannot be reached come back as errors
// whose text starts with "ErrClientOffline".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "common/format.h"
#include "config/plugin_config.h"
#include "outbound/http_client.h"
#include "outbound/system_proxy.h"

namespace pavlet::webclient {

// The client of one attempt.
struct ClientSettings {
  ClientLimits limits;
  bool use_system_proxy = false;  // the system settings in place of `proxy`
  ProxySetting proxy;
  bool verify_certificates = false;
};

// "%v" and "%+v" in the shape of the file's WebClientConfig record, which the debug lines show:
// the limits, then "UseIEProxy", "ProxySetting" (password masked) and "ValidateSSLCertificate".
void FormatValue(std::string& out, const ClientSettings& settings, FormatSpec form);

// Connection settings: the dial limit plus the TLS handshake limit bound the whole opening of a
// connection (the HTTP library has one limit for TCP, TLS and a proxy tunnel together). The
// proxy: the system settings when use_system_proxy is set, else the choice of `proxy`.
// MaxIdleConnsPerHost has no counterpart: a client sends one request and pools nothing.
Transport MakeTransport(const ClientSettings& settings);

// The explicit proxy: "Protocol://IP:Port" with UserName and Password as Basic credentials,
// which are sent also when both are empty; the system settings when IP is empty or the text is
// not a valid URL.
ProxyChoice ChooseProxy(const ProxySetting& proxy);

// An HTTP client with the transport, certificate verification exactly when verify_certificates
// is set and the whole-request limit of TimeoutMinute (ExchangeLimitMs). The system proxy
// settings are read from `env` now. Making it loads nothing; its first request loads the
// transport module.
std::shared_ptr<HTTPClient> NewTLSClient(const ClientSettings& settings, Env& env);

// An error whose text holds "timeout", " connection refused", " connection was aborted",
// " no such host" or " connection was forcibly closed" becomes "ErrClientOffline : " followed by
// its text; any other error comes back unchanged.
Error CheckOffline(const Error& err);

// Sends `request` on a client made for it alone from `settings`. Any status comes back as a
// response with no error; an error (passed through CheckOffline) only when no response was had.
Result<std::shared_ptr<HttpResponse>> SendOnce(const ClientSettings& settings,
                                               const Request& request, Env& env);

}  // namespace pavlet::webclient
