/*
 * Sends one request along up to three routes until one gives an acceptable outcome.
 * CreateAndExecuteRequest masks the URL for messages, has CreateRequest check and copy the
 * caller's data, then gives that one request to SendOnce with different client settings per route.
 * IsProxyFallbackStatus decides whether an answer through the proxy ends the walk or counts as a
 * failure. No method reassigns a member after construction, so the route that worked for one call
 * has no effect on the next.
 */
#include "outbound/web_communication.h"

#include <strings.h>

#include "common/format.h"
#include "common/strings.h"
#include "logger/logger.h"
#include "outbound/url.h"

namespace pavlet {
namespace {

using webclient::Request;
using Answer = Result<std::shared_ptr<HttpResponse>>;

constexpr char kAgentOSHeader[] = "Orvanta-Agent-OS";
constexpr char kAgentOS[] = "linux";

bool ValidMethod(std::string_view method) {
  for (char c : method) {
    if (!IsHttpTokenChar(c)) return false;
  }
  return true;
}

}  // namespace

bool IsProxyFallbackStatus(int status) {
  // The status alone decides, so a 401 or 403 that the target itself sent through the proxy also
  // leads to a direct attempt, while a 500 or 502 goes back to the caller.
  return status == 305 || status == 401 || status == 403 || status == 407 || status == 504;
}

Result<Request> CreateRequest(std::string_view method, std::string_view url,
                              std::string_view shown_url, std::string_view body,
                              const protocol::Headers* extra_headers) {
  Request request;
  request.method = method.empty() ? "GET" : std::string(method);
  request.url = url;
  request.shown_url = shown_url.empty() ? url : shown_url;
  // The parsed URL is used for its error alone; the request keeps the text as given. This check
  // comes before the method's, so a request wrong in both reports the URL.
  Result<webclient::URL> parsed = webclient::ParseRequestURL(url, request.shown_url);
  if (parsed.err()) return parsed.err();
  if (!ValidMethod(request.method)) {
    return Error::New("invalid method \"" + request.method + "\"");
  }
  request.body = body;
  if (extra_headers != nullptr) {
    for (const auto& [name, values] : *extra_headers) {
      if (values.empty()) continue;
      request.header[CanonicalHeaderName(name)].push_back(values.front());
    }
  }
  // Header names are case-insensitive: a caller's own "Orvanta-Agent-Os" gets one more value.
  auto agent_os = request.header.begin();
  // strcasecmp gives 0 for a match, so the loop stops at the first name that equals the header but
  // for case, or at the end.
  while (agent_os != request.header.end() && strcasecmp(agent_os->first.c_str(), kAgentOSHeader)) {
    ++agent_os;
  }
  if (agent_os == request.header.end())
    agent_os = request.header.emplace(kAgentOSHeader, std::vector<std::string>()).first;
  agent_os->second.push_back(kAgentOS);
  return request;
}

WebCommunication::WebCommunication(const PluginConfig& config, std::shared_ptr<logger::Log> log,
                                   std::shared_ptr<Env> env)
    : limits_(config.WebClientConfig.value_or(ClientConfig{})),  // the limits alone
      validate_certificates_(config.ValidateSSLCertificate),
      log_(std::move(log)),
      env_(std::move(env)) {}

webclient::ClientSettings WebCommunication::MakeSettings(bool use_system_proxy,
                                                         const ProxySetting& proxy) const {
  return {limits_, use_system_proxy, proxy, validate_certificates_};
}

Answer WebCommunication::CreateAndExecuteRequest(const OutboundRequest& outbound) {
  // A null proxy becomes an empty setting, whose empty IP skips the first route.
  const ProxySetting proxy = outbound.proxy ? *outbound.proxy : ProxySetting{};
  const std::string shown =
      webclient::RedactUserInfo(outbound.shown_url.empty() ? outbound.url : outbound.shown_url);
  const std::string_view tx = outbound.transaction_id;

  // One request serves every attempt: it owns its body, and the client of each attempt carries
  // that attempt's proxy and its credentials.
  const Result<Request> request =
      CreateRequest(outbound.method, outbound.url, shown, outbound.body, outbound.extra_headers);
  if (!request.ok()) return Errorf("CreateRequest-1 Failed url %s err: %v", shown, request.err());

  const webclient::ClientSettings direct_config = MakeSettings(false, ProxySetting{});
  log_->Debug(tx, "Without Proxy => Initialize HTTP client. Config: %+v", direct_config);
  const bool through_proxy = !proxy.IP.empty();
  if (through_proxy) {
    // Only the IP is logged, because this route's settings also hold the proxy's user name and
    // password.
    log_->Debug(tx, "%s With Proxy => Initialize HTTP client. Config: %+v", tx, proxy.IP);
  }
  const webclient::ClientSettings system_config = MakeSettings(true, ProxySetting{});
  log_->Debug(tx, "With IE Proxy => Initialize HTTP client. Config: %+v", system_config);

  if (through_proxy) {
    // The proxy client carries the credentials itself: the request holds no
    // "Proxy-Authorization", so no later attempt and no target server can see them.
    log_->Debug(tx, "Request With-Proxy: %v => %s", request.value(), shown);
    Answer answer = webclient::SendOnce(MakeSettings(false, proxy), request.value(), *env_);
    // An error, a null answer and a fallback status all fall through to the direct route; with a
    // fallback status the error logged below is empty.
    if (!answer.err() && answer.value() && !IsProxyFallbackStatus(answer.value()->status_code)) {
      return answer;
    }
    // A fallback answer has been read to its end and its connection closed; it is dropped.
    log_->Debug(tx, "Request with proxy failed with error: %v", answer.err());
  }

  log_->Debug(tx, "Request Without-Proxy: %v => %s", request.value(), shown);
  Answer answer = webclient::SendOnce(direct_config, request.value(), *env_);
  // Any status ends the call here, even a 407 or 504; only an error leads on to the system proxy.
  if (!answer.err()) return answer;

  log_->Debug(tx, "Request with IE-Proxy: %v => %s", request.value(), shown);
  return webclient::SendOnce(system_config, request.value(), *env_);
}

}  // namespace pavlet
