// The values of a freshly generated OstrelMobile.ini and the two template texts they fill.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/secret.h"
#include "config/plugin_config.h"
#include "outbound/token_service.h"

namespace pavlet::legacy {

// Filled anew for every generated file. Values are written verbatim, so every text that goes
// into the file must be free of line breaks and other control characters (Render refuses it
// otherwise).
struct Config {
  std::string MemberID;
  std::string SiteID;
  std::string PrimaryWebPostURL;  // held, not written
  std::string SecondaryWebPostURL;
  std::string UpdateURL;
  std::string ProxyIP;
  std::int64_t ProxyPort = 0;
  std::string ProxyUserName;   // already encoded
  SecretString ProxyPassword;  // already encoded
  std::string Protocol;        // held, not written

  // The template of `agent_type` ("KWEL" or "RUVO", exact case) filled with the fields. Any other
  // agent type gives an empty text and no error. A written field holding a carriage return or a
  // line feed fails with "field NAME holds a line break", since it could add lines to the file;
  // one holding another C0 control character or DEL with "field NAME holds a control character".
  Result<std::string> Render(std::string_view agent_type) const;

  void UpdateControllerInfo(const PartnerDetails& partner);
  // No proxy changes nothing.
  void UpdateProxySettings(const ProxySetting* proxy);
  // The three URLs of `environment` (QA, INT or PROD in any case) in `config`; any other
  // environment leaves them unchanged.
  void UpdateUrls(const PluginConfig& config, const std::string& environment);
};

}  // namespace pavlet::legacy
