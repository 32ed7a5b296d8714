// A new OstrelMobile.ini for a registration token: partner details from the token service, URLs
// of the current environment and the agent's proxy, filled into the agent type's template.
#pragma once

#include <string>

#include "common/error.h"
#include "config/plugin_config.h"
#include "outbound/token_service.h"
#include "task/task.h"

namespace pavlet {

// The file's text, with the URLs of the task's environment. `token` is the decrypted registration
// token; the task's proxy, if any, is never changed (only the file gets its encoded
// credentials). Fails with
//   "Error in getting partner details from token GET api : <cause>",
//   "Error parsing legagcy config , err : <cause>" (also for a value holding a
//   line break or another control character).
Result<std::string> LegacyIniForToken(Token& tokens, const PluginConfig& config, const Task& task,
                                      const std::string& agent_type, std::string_view token);

}  // namespace pavlet
