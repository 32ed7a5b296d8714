/*
 * Builds the text of an INI file in one pass: partner details fetched with the token, then the
 * proxy fields, then the URLs, all rendered for the agent type. A failed fetch ends it before any
 * value is filled in.
 */
#include "legacy/ini_for_token.h"

#include "common/format.h"
#include "legacy/credentials.h"
#include "legacy/legacy_config.h"

namespace pavlet {

Result<std::string> LegacyIniForToken(Token& tokens, const PluginConfig& config, const Task& task,
                                      const std::string& agent_type, std::string_view token) {
  auto partner = tokens.GetPartnerDetails(task, token);
  if (!partner.ok()) {
    return Errorf("Error in getting partner details from token GET api : %v", partner.err());
  }
  legacy::Config values;
  values.UpdateControllerInfo(partner.value());
  // Without a proxy, the proxy fields stay as Config starts them.
  if (task.proxy != nullptr) {
    // Only the file gets the encoded credentials; the task's record still serves requests
    // through the proxy.
    ProxySetting encoded = legacy::EncodedProxyFields(*task.proxy);
    values.UpdateProxySettings(&encoded);
  }
  values.UpdateUrls(config, task.environment);
  auto text = values.Render(agent_type);
  if (!text.ok()) return Errorf("Error parsing legagcy config , err : %v", text.err());
  return text;
}

}  // namespace pavlet
