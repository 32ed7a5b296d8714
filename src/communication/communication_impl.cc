/*
 * Sends one HTTP request over up to three routes in turn: the caller's proxy if there is one, a
 * direct connection, then a client set to use the system's proxy. CreateRequest checks and builds
 * the request, MakeClientConfig joins the shared limits with the proxy choice of a route, and the
 * factory turns that configuration into a client. CreateAndExecuteRequest gets its clients first
 * and then walks the routes until one gives an answer it accepts. What it returns is that answer
 * or the result of the last route.
 */
#include "communication/communication_impl.h"

#include <strings.h>

#include "common/format.h"
#include "webclient/url.h"

namespace pavlet {
namespace {

using webclient::HTTPClientService;
using webclient::Request;
using Answer = Result<std::shared_ptr<HttpResponse>>;

constexpr char kAgentOSHeader[] = "Orvanta-Agent-OS";
constexpr char kAgentOS[] = "linux";

// Accepts only the characters HTTP allows in a token, so a space or line break cannot get into the
// request line: "GET /x" fails at the space. An empty method would pass, but CreateRequest has
// turned it into GET before calling this.
bool ValidMethod(std::string_view method) {
  for (char c : method) {
    bool token = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                 std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!token) return false;
  }
  return true;
}

// A missing client becomes an ordinary error, so the caller moves on to the next route just as
// after a failed connection.
Answer Send(const std::shared_ptr<HTTPClientService>& service, const Request& request) {
  if (!service) return {nullptr, Error::New("no client service for outbound requests")};
  return service->Do(request);
}

}  // namespace

// Statuses that make the caller drop an answer received through the proxy and try the direct
// route. 401 and 403 can come from the target server as well as from the proxy, so the target may
// then receive the same request twice.
bool IsProxyFallbackStatus(int status) {
  return status == 305 || status == 401 || status == 403 || status == 407 || status == 504;
}

// On failure the request returned is empty and only the error counts. The URL is judged before the
// method, so when both are bad the URL's error is reported.
Result<Request> CreateRequest(std::string_view method, std::string_view url,
                              std::string_view shown_url, std::string_view body,
                              const protocol::Headers* extra_headers) {
  Request request;
  request.Method = method.empty() ? "GET" : std::string(method);
  request.URL = url;
  // The form meant for messages; without one, the real URL is shown.
  request.ShownURL = shown_url.empty() ? url : shown_url;
  Result<webclient::URL> parsed = webclient::ParseRequestURL(url, request.ShownURL);
  if (parsed.err) return {{}, parsed.err};
  if (!ValidMethod(request.Method)) {
    return {{}, Error::New("invalid method \"" + request.Method + "\"")};
  }
  request.Body = body;
  if (extra_headers != nullptr) {
    for (const auto& [name, values] : *extra_headers) {
      // Only the first value of each extra header is sent: a name with "1" and "2" sends "1", and
      // a name without values is left out. Names with the same canonical form share one entry, to
      // which each adds its first value.
      if (values.empty()) continue;
      request.Header[webclient::CanonicalHeaderKey(name)].push_back(values.front());
    }
  }
  // Header names are case-insensitive: a caller's own "Orvanta-Agent-Os" gets one more value.
  auto agent_os = request.Header.begin();
  // strcasecmp returns 0 for equal names, so the loop goes on while they differ and stops at the
  // first match or at the end.
  while (agent_os != request.Header.end() && strcasecmp(agent_os->first.c_str(), kAgentOSHeader)) {
    ++agent_os;
  }
  if (agent_os == request.Header.end())
    agent_os = request.Header.emplace(kAgentOSHeader, std::vector<std::string>()).first;
  agent_os->second.push_back(kAgentOS);
  return {std::move(request), Error()};
}

// Takes copies of the settings, so config need not outlive this object. Without a WebClientConfig
// the limits are the defaults of ClientConfig.
CommunicationImpl::CommunicationImpl(const PluginConfig& config,
                                     std::shared_ptr<webclient::ClientFactory> factory,
                                     std::shared_ptr<logger::Log> log)
    : limits_(config.WebClientConfig.value_or(ClientConfig{})),
      validate_certificates_(config.ValidateSSLCertificate),
      factory_(std::move(factory)),
      log_(std::move(log)) {}

ClientConfig CommunicationImpl::MakeClientConfig(bool use_ie_proxy, const ProxySetting& proxy) const {
  // The pool sizes and time limits of WebClientConfig; its proxy members are not read.
  ClientConfig config = limits_;
  // These three replace whatever WebClientConfig held. The certificate choice therefore comes from
  // the plug-in's own ValidateSSLCertificate and is the same on every route.
  config.UseIEProxy = use_ie_proxy;
  config.ProxySetting = proxy;
  config.ValidateSSLCertificate = validate_certificates_;
  return config;
}

std::shared_ptr<HTTPClientService> CommunicationImpl::CreateProxyClientService(
    std::string_view transaction_id, const ProxySetting& proxy) const {
  ClientConfig config = MakeClientConfig(false, proxy);
  // Logs the proxy's address only, not the whole configuration as the other routes do, because
  // this configuration also carries the proxy's credentials.
  log_->Debug(transaction_id, "%s With Proxy => Initialize HTTP client. Config: %+v",
              transaction_id, proxy.IP);
  return factory_->GetClientServiceByType(webclient::kTLSClientType, config);
}

// For example, a 407 from the proxy leads to the direct route; a 500 received there is returned as
// it is, while a connection error there leads to the last route. Errors of earlier routes are not
// returned, and the proxy's is at least logged.
Answer CommunicationImpl::CreateAndExecuteRequest(std::string_view method, std::string_view url,
                                                  std::string_view transaction_id,
                                                  std::string_view body,
                                                  const protocol::Headers* extra_headers,
                                                  const ProxySetting* proxy_setting,
                                                  std::string_view shown_url) {
  const ProxySetting proxy = proxy_setting ? *proxy_setting : ProxySetting{};
  const std::string shown(shown_url.empty() ? url : shown_url);
  // Puts the failing step into the error text. The format passed in must take two values, the
  // shown URL and then the cause.
  const auto make = [&](std::string_view failure) -> Result<Request> {
    Result<Request> made = CreateRequest(method, url, shown, body, extra_headers);
    if (made.err) made.err = Errorf(failure, shown, made.err);
    return made;
  };
  const std::string_view tx = transaction_id;

  // Built before any client is asked for, so a bad URL or method ends the call at once.
  Result<Request> request = make("CreateRequest-1 Failed url %s err: %v");
  if (request.err) return {nullptr, request.err};

  const ClientConfig direct_config = MakeClientConfig(false, ProxySetting{});
  log_->Debug(tx, "Without Proxy => Initialize HTTP client. Config: %+v", direct_config);
  auto direct = factory_->GetClientServiceByType(webclient::kTLSClientType, direct_config);
  std::shared_ptr<HTTPClientService> through_proxy;
  // No proxy setting, or one with an empty IP, leaves this pointer null and the proxy route is
  // skipped.
  if (!proxy.IP.empty()) through_proxy = CreateProxyClientService(tx, proxy);
  const ClientConfig system_config = MakeClientConfig(true, ProxySetting{});
  log_->Debug(tx, "With IE Proxy => Initialize HTTP client. Config: %+v", system_config);
  auto system = factory_->GetClientServiceByType(webclient::kTLSClientType, system_config);

  if (through_proxy) {
    // The proxy client carries the credentials itself: the request holds no
    // "Proxy-Authorization", so no later attempt and no target server can see them.
    log_->Debug(tx, "Request With-Proxy: %v => %s", request.value, shown);
    Answer answer = Send(through_proxy, request.value);
    // An answer that is null without an error counts as a failure too.
    if (!answer.err && answer.value && !IsProxyFallbackStatus(answer.value->StatusCode)) {
      return answer;
    }
    // A fallback answer has been read to its end and its connection closed; it is dropped.
    log_->Debug(tx, "Request with proxy failed with error: %v", answer.err);
    request = make("CreateRequest-2 Failed url %s err: %v");
    if (request.err) return {nullptr, request.err};
  }

  log_->Debug(tx, "Request Without-Proxy: %v => %s", request.value, shown);
  Answer answer = Send(direct, request.value);
  // Any answer ends the search here, even a 403 or 504: the fallback statuses apply to the proxy
  // route alone.
  if (!answer.err) return answer;

  log_->Debug(tx, "Request with IE-Proxy: %v => %s", request.value, shown);
  Result<Request> last = make("CreateRequest-3 Failed url %s err: %v");
  if (last.err) return {nullptr, last.err};
  return Send(system, last.value);
}

std::shared_ptr<Communication> GetCommunication(const PluginConfig& config,
                                                std::shared_ptr<webclient::ClientFactory> factory,
                                                std::shared_ptr<logger::Log> log) {
  return std::make_shared<CommunicationImpl>(config, std::move(factory), std::move(log));
}

}  // namespace pavlet
