#include "legacy/ini_for_token.h"

#include "common/format.h"
#include "legacy/credentials.h"
#include "legacy/legacy_config.h"

namespace pavlet {

Result<std::string> LegacyIniForToken(Token& tokens, const PluginConfig& config,
                                      const std::string& transaction_id,
                                      const std::string& agent_type, const std::string& token,
                                      const ProxySetting* proxy) {
  auto partner = tokens.GetPartnerDetails(config, token, transaction_id, proxy);
  if (!partner.ok()) {
    return {{}, Errorf("Error in getting partner details from token GET api : %v", partner.err)};
  }
  legacy::Config values;
  values.UpdateControllerInfo(partner.value);
  if (proxy != nullptr) {
    // Only the file gets the encoded credentials; the caller's record still serves requests
    // through the proxy.
    ProxySetting encoded = legacy::EncodedProxyFields(*proxy);
    values.UpdateProxySettings(&encoded);
  }
  values.UpdateUrls(config);
  auto text = values.Render(agent_type);
  if (!text.ok()) return {{}, Errorf("Error parsing legagcy config , err : %v", text.err)};
  return text;
}

}  // namespace pavlet
