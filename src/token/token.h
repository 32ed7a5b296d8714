// The token service client: the partner details for a registration token.
#pragma once

#include <memory>
#include <string>

#include "common/error.h"
#include "config/plugin_config.h"

namespace pavlet {

struct PartnerDetails {
  std::string PartnerID;
  std::string ClientID;
  std::string SiteID;
  std::string EndpointID;
};

class Token {
 public:
  virtual ~Token() = default;
  // GET "<base>/tokens/<token>" on the agent service URL of the current environment.
  virtual Result<PartnerDetails> GetPartnerDetails(const PluginConfig& config,
                                                   const std::string& registration_token,
                                                   const std::string& transaction_id,
                                                   const ProxySetting* proxy) = 0;
};

}  // namespace pavlet
