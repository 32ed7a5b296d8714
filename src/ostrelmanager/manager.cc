/*
 * Builds the manager from its parts and assembles the shared instance from the process's
 * configuration, log, HTTP client factory and token. That instance is built on the first
 * GetManager call and handed out again by later ones.
 */
#include "ostrelmanager/manager.h"

#include "communication/communication_impl.h"
#include "config/config.h"
#include "ostrelmanager/manager_impl.h"
#include "token/token_client.h"
#include "webclient/web_client.h"

namespace pavlet {

std::shared_ptr<OstrelManager> NewOstrelManager(ManagerParts parts) {
  return std::make_shared<OstrelManagerImpl>(std::move(parts));
}

std::shared_ptr<OstrelManager> GetManager() {
  static const std::shared_ptr<OstrelManager> manager = [] {
    auto log = logger::Get();
    auto config = CurrentConfig();
    // Default settings stand in for a missing configuration, since the lines below dereference it.
    if (!config) config = std::make_shared<PluginConfig>();
    auto factory = webclient::GetClientFactory();
    auto token = GetToken(log, GetCommunication(*config, factory, log));
    ManagerParts parts;
    parts.log = log;
    parts.config = config;
    parts.move_site_config = CurrentMoveSite();
    parts.jmanager = GetConfigManager(log, config, token);
    parts.communication = GetCommunication(*config, factory, log);
    parts.effects = RealManagerEffects(config->CommandTimeoutInSeconds);
    return NewOstrelManager(std::move(parts));
  }();
  return manager;
}

}  // namespace pavlet
