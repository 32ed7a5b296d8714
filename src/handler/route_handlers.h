// The parts every route handler works with, and the five route handlers.
#pragma once

#include <memory>

#include "config/plugin_config.h"
#include "logger/logger.h"
#include "ostrelmanager/manager.h"
#include "protocol/protocol.h"

namespace pavlet {

struct HandlerParts {
  std::shared_ptr<protocol::Server> server;
  std::shared_ptr<logger::Log> log;
  std::shared_ptr<PluginConfig> cfg;
  std::shared_ptr<MoveSiteConfig> move_site_config;
  std::shared_ptr<OstrelManager> mgr;
};

protocol::HandlerResult InstallOstrelHandler(const HandlerParts& parts, protocol::Request& request);
protocol::HandlerResult UninstallOstrelHandler(const HandlerParts& parts,
                                               protocol::Request& request);
protocol::HandlerResult RegenerateRegID(const HandlerParts& parts, protocol::Request& request);
protocol::HandlerResult ForceRegenerateRegID(const HandlerParts& parts, protocol::Request& request);
protocol::HandlerResult MoveAgent(const HandlerParts& parts, protocol::Request& request);

}  // namespace pavlet
