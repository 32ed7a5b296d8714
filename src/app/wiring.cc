#include "app/wiring.h"

#include "communication/communication_impl.h"
#include "handler/dispatch.h"
#include "handler/task_lock.h"
#include "legacy/config_manager.h"
#include "ostrelmanager/manager.h"
#include "protocol/http_server.h"
#include "token/token_client.h"
#include "webclient/web_client.h"

namespace pavlet {

std::shared_ptr<Handler> BuildPlugin(std::shared_ptr<logger::Log> log,
                                     std::shared_ptr<PluginConfig> config,
                                     Result<std::string> working_folder) {
  // The communication objects copy only the client limits and the certificate check, which no
  // request changes; everything else holds the one configuration.
  auto factory = webclient::GetClientFactory();
  auto token = GetToken(log, GetCommunication(*config, factory, log));
  ManagerParts parts;
  parts.log = log;
  parts.config = config;
  parts.ini_generator = NewConfigManager(log, config, token);
  parts.communication = GetCommunication(*config, factory, log);
  parts.effects = RealManagerEffects(config->CommandTimeoutInSeconds);
  parts.working_folder = std::move(working_folder);
  std::shared_ptr<OstrelManager> manager = NewOstrelManager(std::move(parts));
  return std::make_shared<HandlerImpl>(
      std::move(log), std::move(config), std::move(manager),
      [] { return protocol::NewStdioServer(); }, kTaskLockPath);
}

}  // namespace pavlet
