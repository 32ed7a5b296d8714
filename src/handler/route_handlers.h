// The parts every route handler works with, the five route handlers, and the route table that
// dispatch and the configuration check read.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config/plugin_config.h"
#include "handler/notification.h"
#include "logger/logger.h"
#include "ostrelmanager/manager.h"
#include "protocol/protocol.h"

namespace pavlet {

struct HandlerParts {
  std::shared_ptr<logger::Log> log;
  // The process's one configuration; dispatch has set the request's environment on it before a
  // route handler runs.
  std::shared_ptr<const PluginConfig> cfg;
  std::shared_ptr<OstrelManager> mgr;
};

protocol::HandlerResult InstallOstrelHandler(const HandlerParts& parts, protocol::Request& request);
protocol::HandlerResult UninstallOstrelHandler(const HandlerParts& parts,
                                               protocol::Request& request);
protocol::HandlerResult RegenerateRegID(const HandlerParts& parts, protocol::Request& request);
protocol::HandlerResult ForceRegenerateRegID(const HandlerParts& parts, protocol::Request& request);
protocol::HandlerResult MoveAgent(const HandlerParts& parts, protocol::Request& request);

// One route of the plug-in.
struct RouteEntry {
  std::string_view key;           // its key under "pluginPath"
  std::string PluginPath::*path;  // its path template in the configuration
  protocol::HandlerResult (*handle)(const HandlerParts& parts, protocol::Request& request);
  // The notification action of a failure that dispatch answers for the route.
  std::string_view action;
};

// The routes in the order they are registered: of two routes on the same path, the first one
// is served.
inline constexpr RouteEntry kRouteTable[] = {
    {"installOstrel", &PluginPath::InstallOstrel, &InstallOstrelHandler, kActionInstall},
    {"uninstallOstrel", &PluginPath::UnInstallOstrel, &UninstallOstrelHandler, kActionUninstall},
    {"regenerateregid", &PluginPath::RegenerateRegID, &RegenerateRegID, kActionRegenerate},
    {"forceregenerateregid", &PluginPath::ForceRegenerateRegID, &ForceRegenerateRegID,
     kActionRegenerate},
    {"moveAgent", &PluginPath::MoveAgent, &MoveAgent, kActionMoveAgent},
};

}  // namespace pavlet
