// Where root may send the decrypted registration token: the token service is asked at the
// request's agent service URL, and its answer decides the member and site of the INI file.
#pragma once

#include <string>

#include "common/error.h"
#include "config/plugin_config.h"

namespace pavlet {

// Whether the configuration names any agent service URL (ProdURL, IntURL, QaURL).
bool AgentServiceURLsConfigured(const PluginConfig& config);

// Refuses `service_url` when it holds a user name or password, and, when the configuration
// names agent service URLs, when its scheme, host and port are not those of one of them (a
// port left out counts as its scheme's default). The error names the address, credentials
// shown as "***": `agent service URL "<url>" refused: ...`.
Error CheckAgentServiceURL(const PluginConfig& config, const std::string& service_url);

}  // namespace pavlet
