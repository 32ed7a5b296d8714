#include "outbound/token_service_url.h"

#include <optional>

#include "common/format.h"
#include "outbound/url.h"

namespace pavlet {
namespace {

// Scheme, host and port of an absolute URL, the port filled in from the scheme; nothing for a
// text that is not one.
std::optional<std::string> Origin(const std::string& url) {
  Result<webclient::URL> parsed = webclient::ParseRequestURL(url, "");
  if (!parsed.ok() || parsed.value().scheme.empty() || parsed.value().host.empty()) {
    return std::nullopt;
  }
  const webclient::URL& parts = parsed.value();
  return parts.scheme + "://" + webclient::HostForURL(parts.host) + ":" +
         webclient::PortOrDefault(parts);
}

}  // namespace

bool AgentServiceURLsConfigured(const PluginConfig& config) {
  return !config.ProdURL.empty() || !config.IntURL.empty() || !config.QaURL.empty();
}

Error CheckAgentServiceURL(const PluginConfig& config, const std::string& service_url) {
  const std::string shown = webclient::RedactUserInfo(service_url);
  // The user information would travel to the service with the token. It is asked of the parsed
  // URL too: user information that reads "***" is shown as it is.
  Result<webclient::URL> parsed = webclient::ParseRequestURL(service_url, "");
  if (shown != service_url || (parsed.ok() && !parsed.value().user_info.empty())) {
    return Errorf("agent service URL \"%s\" refused: it holds a user name or password", shown);
  }
  if (!AgentServiceURLsConfigured(config)) return Error();
  const std::optional<std::string> origin = Origin(service_url);
  for (const std::string* configured : {&config.ProdURL, &config.IntURL, &config.QaURL}) {
    if (origin && !configured->empty() && Origin(*configured) == origin) return Error();
  }
  return Errorf(
      "agent service URL \"%s\" refused: its scheme, host and port are not those of ProdURL, "
      "IntURL or QaURL",
      shown);
}

}  // namespace pavlet
