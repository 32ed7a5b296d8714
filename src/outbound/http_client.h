// The HTTP client of a client service: resolved connection settings, and requests run on them
// through the transport module.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/format.h"
#include "common/secret.h"
#include "outbound/http_response.h"
#include "outbound/system_proxy.h"
#include "outbound/transport_abi.h"
#include "outbound/url.h"
#include "protocol/protocol.h"

namespace pavlet::webclient {

// An outbound request. The body is the client's own copy, sent whole by every attempt.
struct Request {
  std::string method;
  std::string url;
  // Stands for URL in log lines and error texts (it masks credentials in the URL); empty means
  // URL itself.
  std::string shown_url;
  protocol::Headers header;
  std::string body;

  // The URL as logs and errors show it, without its credentials.
  std::string Shown() const { return RedactUserInfo(shown_url.empty() ? url : shown_url); }
};

// "{POST <shown URL> map[Name:[value]]}", with field names for "%+v". Credentials in
// authorization headers never show.
void FormatValue(std::string& out, const Request& request, FormatSpec form);

// Where a client sends its requests.
struct ProxyChoice {
  bool system = false;           // the system proxy settings, chosen for each request's target
  std::string url;               // otherwise this proxy ("scheme://host:port"), or "" for none
  bool has_credentials = false;  // send user_name and password to url as Basic credentials
  std::string user_name;
  SecretString password;
};

// The connection settings of a client; 0 leaves a setting to the HTTP library.
// An exchange in which no byte moves for this long fails, whatever the configuration's limits:
// a peer that accepts and never answers must not hold the task lock for good.
inline constexpr std::int64_t kStallLimitSeconds = 60;

// No exchange lasts longer than this, whatever the configuration says: a peer that trickles a
// byte every few seconds never trips the stall limit, and an unset TimeoutMinute sets no limit.
inline constexpr std::int64_t kExchangeCeilingMs = 10 * 60 * 1000;

// The whole-exchange limit of a client configured with `configured_ms` (0 or less: none): the
// smaller of that and kExchangeCeilingMs.
std::int64_t ExchangeLimitMs(std::int64_t configured_ms);

struct Transport {
  std::int64_t connect_timeout_ms = 0;  // TCP, TLS and a proxy tunnel together
  std::int64_t stall_seconds = kStallLimitSeconds;
  std::int64_t keep_alive_seconds = 0;
  std::int64_t max_idle_conns = 0;
  std::int64_t idle_conn_timeout_seconds = 0;
  std::int64_t expect_continue_timeout_ms = 0;
  ProxyChoice proxy;
};

class HTTPClient {
 public:
  // `system_proxy` serves a Transport whose proxy choice is the system settings; the
  // whole-exchange limit is ExchangeLimitMs(timeout_ms).
  HTTPClient(Transport transport, bool verify_certificates, std::int64_t timeout_ms,
             SystemProxy system_proxy);

  const Transport& transport() const { return transport_; }
  bool verify_certificates() const { return verify_certificates_; }
  std::int64_t timeout_ms() const { return timeout_ms_; }

  // Sends `request` and reads the whole response. Any status comes back as a response; an
  // error, with the text of TransportErrorText, only when no response was had (a missing
  // transport module included). Redirects are followed, at most 10.
  Result<std::shared_ptr<HttpResponse>> Do(const Request& request) const;

 private:
  // The proxy URL for `target`, "" for none.
  std::string ProxyFor(const URL& target) const;

  Transport transport_;
  bool verify_certificates_;
  std::int64_t timeout_ms_;
  SystemProxy system_proxy_;
};

// The text of a failed exchange: `<Method> "<shown URL>": <detail>`, with the method written as
// "Get", "Post", ..., and ": connection refused", ": no such host" or ": timeout" after the
// detail for a refused connection, a name that did not resolve and a time limit that ran out
// (`failure` is a pavlet_transport_failure).
Error TransportErrorText(std::string_view method, std::string_view shown_url, int failure,
                         std::string_view detail);

// The header lines of a response ("Name: value" CRLF ...) as canonical keys with their values in
// order; continuation lines join the value before them.
protocol::Headers ParseHeaderLines(std::string_view block);

}  // namespace pavlet::webclient
