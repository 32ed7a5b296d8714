// Status notifications: every outcome of a request, success or failure, goes back to the agent
// as a JSON record in the body of a status-200 response, with headers that tell the agent's
// plug-in broker where to deliver it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/json_fwd.h"
#include "common/timeutil.h"
#include "logger/logger.h"
#include "protocol/protocol.h"

namespace pavlet {

inline constexpr std::string_view kActionInstall = "install";
inline constexpr std::string_view kActionUninstall = "uninstall";
inline constexpr std::string_view kActionRegenerate = "reGenerateRegID";
inline constexpr std::string_view kActionMoveAgent = "moveAgent";
inline constexpr std::string_view kStatusSuccess = "success";
inline constexpr std::string_view kStatusFailure = "failure";

struct SetupInstallNotification {
  std::string CreatedBy;
  std::string Name;
  std::string Type;
  std::string ProductName;
  std::string Action;
  std::string ActionStatus;
  std::string StatusDescription;
  std::string LegacyRegID;
  Time AgentTimestampUTC;
};

// The JSON members in record order; empty texts with an "omit when empty" key are left out.
Json NotificationToJSON(const SetupInstallNotification& notification);

// "reGenerateRegID" for exactly that action, "agentInstallNotification" for every other.
std::string NotificationName(std::string_view action);

// Completes the notification (creator, name, product, agent time stamp from `now`), and builds
// the status-200 response with the broker headers and the JSON body. Never fails: a body that
// cannot be serialised is logged and left out.
std::shared_ptr<protocol::Response> CreateStatusResponse(logger::Log& log,
                                                         std::string_view transaction_id,
                                                         SetupInstallNotification notification,
                                                         const Time& now);

// A notification with the three fields that handlers fill.
SetupInstallNotification MakeNotification(std::string_view action, std::string_view status,
                                          std::string description, std::string legacy_reg_id = {});

}  // namespace pavlet
