// The last task's outcome, kept for operators: after each response to a request that matched a
// route, one JSON object replaces the file. It holds no secret: the descriptions are the
// notification's own texts.
#pragma once

#include <string>

#include "common/error.h"
#include "common/json_fwd.h"
#include "common/timeutil.h"
#include "env/env.h"
#include "handler/notification.h"

namespace pavlet {

// The record's name in the state folder (config/config.h).
inline constexpr char kLastTaskName[] = "pavlet_agent_plugin_last_task.json";

struct LastTask {
  std::string route;  // the route key, e.g. "installOstrel"
  std::string action;
  std::string actionStatus;
  std::string statusDescription;
  std::string legacyRegID;  // empty when none
  std::string transactionId;
  std::string startedUTC;   // RFC 3339
  std::string finishedUTC;  // RFC 3339
};

// The record of a task of `route` answered with `notification`, between `started` and
// `finished`.
LastTask LastTaskOf(std::string route, std::string transaction_id,
                    const SetupInstallNotification& notification, const Time& started,
                    const Time& finished);

// The record's JSON object, its keys in the order above.
Json LastTaskToJSON(const LastTask& task);

// Replaces the file at `path` through `env`, atomically and durably, mode 0644 for a new file. A
// failure is the coded error "ErrJSONFileCreateError".
Error WriteLastTask(Env& env, const std::string& path, const LastTask& task);

}  // namespace pavlet
