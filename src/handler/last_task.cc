/*
 * Turns the answer to a request into a flat record of strings and stores it as JSON. LastTaskOf
 * fills the record from the notification and the two times, LastTaskToJSON names its members, and
 * WriteLastTask hands that object to WriteStateRecord and returns its error unchanged.
 */
#include "handler/last_task.h"

#include "common/json.h"
#include "config/state_record.h"

namespace pavlet {

LastTask LastTaskOf(std::string route, std::string transaction_id,
                    const SetupInstallNotification& notification, const Time& started,
                    const Time& finished) {
  // Initialised by position: the values must stay in the field order of LastTask, since all are
  // strings and a swap would still compile.
  return LastTask{std::move(route),
                  notification.Action,
                  notification.ActionStatus,
                  notification.StatusDescription,
                  notification.LegacyRegID,
                  std::move(transaction_id),
                  FormatRFC3339Seconds(started),
                  FormatRFC3339Seconds(finished)};
}

Json LastTaskToJSON(const LastTask& task) {
  Json json = Json::object();
  json["route"] = task.route;
  json["action"] = task.action;
  json["actionStatus"] = task.actionStatus;
  json["statusDescription"] = task.statusDescription;
  json["legacyRegID"] = task.legacyRegID;
  json["transactionId"] = task.transactionId;
  json["startedUTC"] = task.startedUTC;
  json["finishedUTC"] = task.finishedUTC;
  return json;
}

Error WriteLastTask(Env& env, const std::string& path, const LastTask& task) {
  return WriteStateRecord(env, path, LastTaskToJSON(task));
}

}  // namespace pavlet
