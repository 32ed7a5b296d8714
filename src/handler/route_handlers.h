// The parts every route handler works with, the five route handlers, and the route table that
// dispatch and the configuration check read.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config/plugin_config.h"
#include "config/task.h"
#include "handler/notification.h"
#include "logger/logger.h"
#include "ostrelmanager/manager.h"
#include "protocol/protocol.h"

namespace pavlet {

struct HandlerParts {
  std::shared_ptr<logger::Log> log;
  // The process's one configuration, as it was read.
  std::shared_ptr<const PluginConfig> cfg;
  std::shared_ptr<OstrelManager> mgr;
};

// A route handler answers `request` under `task`, which dispatch built from it (with no proxy:
// each route reads the proxy header its own way).
using HandleRoute = protocol::HandlerResult (*)(const HandlerParts& parts, const Task& task,
                                                protocol::Request& request);

protocol::HandlerResult InstallOstrelHandler(const HandlerParts& parts, const Task& task,
                                             protocol::Request& request);
protocol::HandlerResult UninstallOstrelHandler(const HandlerParts& parts, const Task& task,
                                               protocol::Request& request);
protocol::HandlerResult RegenerateRegID(const HandlerParts& parts, const Task& task,
                                        protocol::Request& request);
protocol::HandlerResult ForceRegenerateRegID(const HandlerParts& parts, const Task& task,
                                             protocol::Request& request);
protocol::HandlerResult MoveAgent(const HandlerParts& parts, const Task& task,
                                  protocol::Request& request);

// One route of the plug-in.
struct RouteEntry {
  std::string_view key;           // its key under "pluginPath"
  std::string PluginPath::*path;  // its path template in the configuration
  HandleRoute handle;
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
