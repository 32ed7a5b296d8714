#include "handler/last_task.h"

#include "common/json.h"

namespace pavlet {

LastTask LastTaskOf(std::string route, std::string transaction_id, std::string_view body,
                    const Time& started, const Time& finished) {
  LastTask task;
  task.route = std::move(route);
  task.transactionId = std::move(transaction_id);
  task.startedUTC = FormatRFC3339Seconds(started);
  task.finishedUTC = FormatRFC3339Seconds(finished);
  // The body is the notification this process just wrote; a handler's own answer that is not
  // one leaves the fields empty.
  const Json notification = Json::parse(body, nullptr, false);
  if (!notification.is_object()) return task;
  const auto text = [&](const char* key) {
    auto found = notification.find(key);
    return found != notification.end() && found->is_string() ? found->get<std::string>()
                                                             : std::string();
  };
  task.action = text("action");
  task.actionStatus = text("actionStatus");
  task.statusDescription = text("statusDescription");
  task.legacyRegID = text("LegacyRegID");
  return task;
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

Error WriteLastTask(const std::string& path, const LastTask& task) {
  return WriteJSONFile(path, LastTaskToJSON(task));
}

}  // namespace pavlet
