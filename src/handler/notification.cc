/*
 * Builds the response that a handler's outcome is sent back in. MakeNotification holds what the
 * handler knows; CreateStatusResponse takes that by value, completes the copy and writes the
 * headers and the JSON body from it. The action picks the name, and the name in turn gives the
 * type and both path headers, so a change in NotificationName moves all of them together.
 */
#include "handler/notification.h"

#include "common/format.h"
#include "common/json.h"
#include "protocol/message_format.h"

namespace pavlet {
namespace {

constexpr std::string_view kCreatedBy = "/agent/plugin/pavlet-plugin";
constexpr std::string_view kProductName = "OstrelLegacyAgent";

// Leaves the key out instead of writing an empty string, so a reader has to take an absent key as
// "none".
void PutUnlessEmpty(Json& json, const char* key, const std::string& value) {
  if (!value.empty()) json[key] = value;
}

}  // namespace

Json NotificationToJSON(const SetupInstallNotification& n) {
  Json json = Json::object();
  PutUnlessEmpty(json, "createdBy", n.CreatedBy);
  // Written even when empty, unlike the members that go through PutUnlessEmpty.
  json["name"] = n.Name;
  json["type"] = n.Type;
  json["ProductName"] = n.ProductName;
  json["action"] = n.Action;
  json["actionStatus"] = n.ActionStatus;
  json["statusDescription"] = n.StatusDescription;
  PutUnlessEmpty(json, "LegacyRegID", n.LegacyRegID);
  json["agentTimestampUTC"] = FormatRFC3339Nano(n.AgentTimestampUTC);
  // The plug-in never learns the data centre's time: the member carries the zero time.
  json["dcTimestampUTC"] = FormatRFC3339Nano(Time{});
  return json;
}

std::string NotificationName(std::string_view action) {
  return action == kActionRegenerate ? std::string(kActionRegenerate)
                                     : std::string("agentInstallNotification");
}

SetupInstallNotification MakeNotification(std::string_view action, std::string_view status,
                                          std::string description, std::string legacy_reg_id) {
  SetupInstallNotification n;
  n.Action = action;
  n.ActionStatus = status;
  n.StatusDescription = std::move(description);
  n.LegacyRegID = std::move(legacy_reg_id);
  return n;
}

std::shared_ptr<protocol::Response> CreateStatusResponse(logger::Log& log,
                                                         std::string_view transaction_id,
                                                         SetupInstallNotification n,
                                                         const Time& now) {
  // Overwrites whatever the caller put in these fields. The name has to be set before the type and
  // the path, which copy it.
  n.CreatedBy = kCreatedBy;
  n.Name = NotificationName(n.Action);
  n.Type = n.Name;
  n.ProductName = kProductName;
  n.AgentTimestampUTC = now;

  auto response = std::make_shared<protocol::Response>();
  const std::string path = "/" + n.Name;
  const std::string tx(transaction_id);
  // The same for a failed action: a receiver learns the outcome from actionStatus in the body.
  response->status = 200;
  response->headers.SetKeyValue("Content-Type", "text/json");
  response->headers.SetKeyValue("Orvanta-Plugin-Broker-Path", path);
  response->headers.SetKeyValue("X-Request-Id", tx);
  response->headers.SetKeyValue("Orvanta-Plugin-Persist-Data", "false");
  response->headers.SetKeyValue("Orvanta-Plugin-Force-Send", "true");
  response->headers.SetKeyValue("Orvanta-Platform-Message", "true");
  response->headers.SetKeyValue("Orvanta-Plugin-Path", path);
  response->transaction_id = tx;

  response->body = EncodeIndentedJSON(NotificationToJSON(n));
  // Logged at info level for successes too, so the wording does not mark a failure.
  log.Info(tx, "Error response: To be sent :- %v", response);
  return response;
}

}  // namespace pavlet
