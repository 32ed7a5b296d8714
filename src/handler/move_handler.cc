// The move request: moves the machine to the site named by its task input.
#include "handler/move_handler.h"

#include "common/base64.h"
#include "common/format.h"
#include "common/json_decode.h"
#include "handler/route_handlers.h"
#include "legacy/move_site.h"
#include "logger/logger.h"

namespace pavlet {

// Three steps in a row, base64, JSON, then the one named field. The first error ends the chain, so
// a caller gets either a decoded input or the error of the step that failed.
Result<TaskInput> DecodeFromBase64(std::string_view text) {
  auto decoded = DecodeStdBase64(text);
  if (!decoded.ok()) return decoded.err();
  auto json = ParseFirstJSONValue(decoded.value());
  if (!json.ok()) return json.err();
  TaskInput input;
  if (Error err =
          ObjectDecoder("TaskInput").Text("dest_site_id", input.DestSiteId).Decode(json.value())) {
    return err;
  }
  return input;
}

// Failures collapse to the empty string, so the caller cannot tell a broken body from an input
// that names no site; only the log keeps the difference.
std::string GetSiteFromTaskInput(logger::Log& log, const std::string& tx,
                                 protocol::Request& request) {
  if (!request.body) {
    log.Error(tx, "moveAgent", "getTaskInput failed as no request body was present");
    return {};
  }
  auto body = request.body->ReadAll();
  if (!body.ok()) {
    log.Error(tx, "moveAgent", "getTaskInput failed as error occur while read request body : *%v",
              body.err());
    return {};
  }
  // Leaves before the decoder, which would find no JSON value here and log an error. The move
  // itself then fails on the blank site.
  if (body.value().empty()) return {};
  auto input = DecodeFromBase64(body.value());
  if (!input.ok()) {
    log.Error(tx, "moveAgent", "getTaskInput failed to decode the task input with error : %v",
              input.err());
    return {};
  }
  log.Info(tx, "getTaskInput destination site : %s", input.value().DestSiteId);
  return input.value().DestSiteId;
}

// The site is not checked here: an empty one goes on to MoveAgentToSite, whose error,
// ErrBlankSiteID, ends up in both the log and the failure notification.
RouteOutcome HandleMoveAgent(const HandlerParts& parts, const Task& task,
                             protocol::Request& request) {
  logger::Log& log = *parts.log;
  const std::string& tx = task.transaction_id;

  const std::string site = GetSiteFromTaskInput(log, tx, request);
  log.Info(tx, "Moving agent to site %s", site);
  // The move request carries no proxy header: the data centre is reached directly.
  if (Error err = MoveAgentToSite(*parts.mgr, task, site)) {
    log.Error(tx, "moveAgent", "Failed to move agent with Error: %v", err);
    return Failed(kActionMoveAgent, Sprintf("Failed to move agent with err: %v", err));
  }
  log.Info(tx, "Agent moved to site %s", site);
  return Succeeded(kActionMoveAgent, Sprintf("Successfully moved agent to site %s", site));
}

}  // namespace pavlet
