// Outbound requests with proxy fallback: through the agent's proxy, then directly, then through
// the system proxy settings.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "config/plugin_config.h"
#include "outbound/communication.h"
#include "outbound/web_client.h"
#include "protocol/protocol.h"

namespace pavlet::logger {
class Log;
}  // namespace pavlet::logger

namespace pavlet {

// Statuses of an answer through the agent's proxy that count as a failed proxy attempt: 305,
// 401, 403, 407 and 504.
bool IsProxyFallbackStatus(int status);

// A request of `method` to `url` with its own copy of `body`: the first value of each extra
// header under its canonical name (names with no values skipped), then "Orvanta-Agent-OS:
// linux". The URL must be absolute or an absolute path and the method a token; error texts show
// `shown_url` (empty means `url`) in place of the URL.
Result<webclient::Request> CreateRequest(std::string_view method, std::string_view url,
                                         std::string_view shown_url, std::string_view body,
                                         const protocol::Headers* extra_headers);

// The plug-in's one outbound path: each attempt makes an HTTP client of its own
// (outbound/web_client.h), which loads the transport on its first request.
class WebCommunication final : public Communication {
 public:
  // Of `config` only the limits of WebClientConfig (every one 0 when it is absent) and the
  // top-level ValidateSSLCertificate are used; the system proxy settings come from `env`.
  WebCommunication(const PluginConfig& config, std::shared_ptr<logger::Log> log,
                   std::shared_ptr<Env> env);

  // Up to three attempts, each with clients made for this call alone:
  // 1. when the proxy's IP is set, through that proxy, whose credentials reach the proxy alone;
  //    any answer but a fallback status is returned;
  // 2. directly (the process's proxy variables still apply); any answer is returned;
  // 3. through the system proxy settings; its answer or error is returned.
  // The request is built once for every attempt; when it cannot be built, nothing is sent:
  // "CreateRequest-1 Failed url %s err: %v".
  Result<std::shared_ptr<HttpResponse>> CreateAndExecuteRequest(
      const OutboundRequest& outbound) override;

 private:
  webclient::ClientSettings MakeSettings(bool use_system_proxy, const ProxySetting& proxy) const;

  ClientLimits limits_;  // of WebClientConfig
  bool validate_certificates_;
  std::shared_ptr<logger::Log> log_;
  std::shared_ptr<Env> env_;
};

}  // namespace pavlet
