// Writes a new OstrelMobile.ini for a registration token: partner details from the token service,
// URLs of the current environment and the agent's proxy, filled into the agent type's template.
#pragma once

#include <memory>
#include <string>

#include "common/error.h"
#include "config/plugin_config.h"
#include "token/token.h"

namespace pavlet::logger {
class Log;
}  // namespace pavlet::logger

namespace pavlet {

class ConfigManager {
 public:
  virtual ~ConfigManager() = default;

  // Writes `directory`/OstrelMobile.ini, replacing it atomically (a new file gets 0644). `token`
  // is the decrypted registration token; `proxy` may be null and is never changed. Fails with
  //   "Error in getting partner details from token GET api : <cause>",
  //   "Error parsing legagcy config , err : <cause>" (also for a value holding a line break;
  //   nothing is written then),
  //   "Error creating <path> , err : <cause>".
  // Nothing is logged; the caller logs.
  virtual Error CreateLegacyConfigFile(const std::string& transaction_id,
                                       const std::string& agent_type, const std::string& token,
                                       const ProxySetting* proxy, const std::string& directory) = 0;
};

// A ConfigManager over the process-wide parts. `config` is read at each call, so that the
// environment chosen for the request applies.
std::shared_ptr<ConfigManager> GetConfigManager(std::shared_ptr<logger::Log> log,
                                                std::shared_ptr<PluginConfig> config,
                                                std::shared_ptr<Token> token);

}  // namespace pavlet
