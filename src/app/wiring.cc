#include "app/wiring.h"

#include "config/config.h"
#include "env/real_env.h"
#include "handler/dispatch.h"
#include "handler/last_task.h"
#include "handler/task_lock.h"
#include "legacy/manager.h"
#include "outbound/token_client.h"
#include "outbound/web_communication.h"
#include "protocol/http_server.h"

namespace pavlet {

std::unique_ptr<Dispatcher> BuildPlugin(std::shared_ptr<logger::Log> log,
                                        std::shared_ptr<const PluginConfig> config,
                                        Result<std::string> working_folder) {
  // The one outbound path: the token client and the manager share it. It copies only the client
  // limits and the certificate check, which no request changes.
  std::shared_ptr<Env> env = NewRealEnv(config->CommandTimeoutInSeconds);
  auto communication = std::make_shared<WebCommunication>(*config, log, env);
  ManagerParts parts;
  parts.log = log;
  parts.config = config;
  parts.env = env;
  parts.communication = communication;
  parts.tokens = std::make_shared<TokenClient>(communication);
  parts.working_folder = std::move(working_folder);
  auto manager = std::make_shared<OstrelManager>(std::move(parts));
  return std::make_unique<Dispatcher>(std::move(log), std::move(config), std::move(manager),
                                      std::move(env), protocol::NewStdioServer(),
                                      StateFilePath(kTaskLockName), StateFilePath(kLastTaskName));
}

}  // namespace pavlet
