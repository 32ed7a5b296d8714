// The parts every route handler works with, the five route handlers, and the route table that
// dispatch and the configuration check read.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/plugin_config.h"
#include "env/env.h"
#include "handler/notification.h"
#include "logger/logger.h"
#include "protocol/protocol.h"
#include "task/proxy_settings.h"
#include "task/task.h"

namespace pavlet {

class OstrelManager;

struct HandlerParts {
  std::shared_ptr<logger::Log> log;
  // The process's one configuration, as it was read.
  std::shared_ptr<const PluginConfig> cfg;
  std::shared_ptr<OstrelManager> mgr;
  // The environment the manager works in too.
  std::shared_ptr<Env> env;
};

// What a route handler answers: the status notification that dispatch sends back, and whether
// dispatch logs an error of the handler with it.
struct RouteOutcome {
  SetupInstallNotification notification;  // action, status, description, registration ID
  bool error_logged = false;
  std::string other_error;  // the error logged, when it is not the description
  // The handler's last line, which dispatch logs once the response is built and announced, before
  // its own "Route handle error" (the install's "Terminating Ostrel Installation Utility").
  std::optional<logger::FormatAt> closing_line;

  // The error dispatch logs; null for none.
  const std::string* LoggedError() const {
    if (!error_logged) return nullptr;
    return other_error.empty() ? &notification.StatusDescription : &other_error;
  }
};

inline RouteOutcome Succeeded(std::string_view action, std::string description,
                              std::string legacy_reg_id = {}) {
  return {
      MakeNotification(action, kStatusSuccess, std::move(description), std::move(legacy_reg_id)),
      false,
      {},
      std::nullopt};
}

// A failure whose error, logged by dispatch, is its description or `other_error`.
inline RouteOutcome Failed(std::string_view action, std::string description,
                           std::string other_error = {}) {
  return {MakeNotification(action, kStatusFailure, std::move(description)), true,
          std::move(other_error), std::nullopt};
}

// A failure that is answered without an error for dispatch to log.
inline RouteOutcome FailedWithoutError(std::string_view action, std::string description) {
  return {
      MakeNotification(action, kStatusFailure, std::move(description)), false, {}, std::nullopt};
}

// A route handler answers `request` under `task`, which dispatch built from it: transaction ID,
// identity, environment, start time and the proxy its table entry reads.
using HandleRoute = RouteOutcome (*)(const HandlerParts& parts, const Task& task,
                                     protocol::Request& request);

RouteOutcome HandleInstall(const HandlerParts& parts, const Task& task, protocol::Request& request);
RouteOutcome HandleUninstall(const HandlerParts& parts, const Task& task,
                             protocol::Request& request);
RouteOutcome HandleRegenerate(const HandlerParts& parts, const Task& task,
                              protocol::Request& request);
RouteOutcome HandleForceRegenerate(const HandlerParts& parts, const Task& task,
                                   protocol::Request& request);
RouteOutcome HandleMoveAgent(const HandlerParts& parts, const Task& task,
                             protocol::Request& request);

// One route of the plug-in.
struct RouteEntry {
  std::string_view key;  // its key under "pluginPath", where its path template is
  HandleRoute handle;
  // The notification action of a failure that dispatch answers for the route.
  std::string_view action;
  // How dispatch reads the request's proxy header into the task, and the description (a format
  // with one "%v" for the reason) of the failure it answers when the header cannot be read.
  ProxyHeader proxy;
  std::string_view proxy_failure;
};

// The install request's registration token, in hexadecimal.
inline constexpr char kRegistrationTokenHeader[] = "Orvanta-Platform-Registration-Token";

inline constexpr char kRegenerateFailure[] = "Failed to generate new regid for clone machine: %v";
inline constexpr char kForceRegenerateFailure[] = "Failed to generate force new RegID machine: %v";

// The routes in the order they are registered: of two routes on the same path, the first one
// is served.
inline constexpr RouteEntry kRouteTable[] = {
    {"installOstrel", &HandleInstall, kActionInstall, ProxyHeader::kOptional, "%v"},
    {"uninstallOstrel", &HandleUninstall, kActionUninstall, ProxyHeader::kRequired, "%v"},
    {"regenerateregid", &HandleRegenerate, kActionRegenerate, ProxyHeader::kOptional,
     kRegenerateFailure},
    {"forceregenerateregid", &HandleForceRegenerate, kActionRegenerate, ProxyHeader::kOptional,
     kForceRegenerateFailure},
    {"moveAgent", &HandleMoveAgent, kActionMoveAgent, ProxyHeader::kNotRead, "%v"},
};

// The keys of the route table, in its order: the members of "pluginPath" the configuration is read
// for.
inline constexpr auto kRouteKeys = [] {
  std::array<std::string_view, std::size(kRouteTable)> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = kRouteTable[i].key;
  return keys;
}();

// The path template of `entry`'s route in `config`; empty when the file names none.
inline std::string PathOf(const PluginConfig& config, const RouteEntry& entry) {
  auto found = config.PluginPath.find(entry.key);
  return found == config.PluginPath.end() ? std::string() : found->second;
}

}  // namespace pavlet
