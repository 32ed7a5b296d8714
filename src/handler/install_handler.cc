// The install request: finish a move to another site left under way, report an already
// registered legacy agent, or prepare its INI file and register it with the legacy data centre.
#include <optional>
#include <source_location>

#include "common/format.h"
#include "common/secret.h"
#include "config/config.h"
#include "handler/route_handlers.h"
#include "legacy/ini_copies.h"
#include "legacy/install.h"
#include "legacy/pending.h"
#include "outbound/token_service_url.h"
#include "token/registration_token.h"

namespace pavlet {
namespace {

// The install's last line, logged by dispatch after the response is built and announced: every
// way out of the installation proper ends with it.
RouteOutcome Closed(RouteOutcome outcome,
                    std::source_location at = std::source_location::current()) {
  outcome.closing_line.emplace("Terminating Ostrel Installation Utility", at);
  return outcome;
}

// A move that an earlier request left under way runs again before the install. Its success is
// the request's answer; its failure is logged and the install goes on, the record still under
// way for the next request.
std::optional<RouteOutcome> FinishMoveUnderWay(const HandlerParts& parts, const Task& task) {
  const std::optional<PendingMove> move = PendingMoveSite(*parts.mgr);
  if (!move) return std::nullopt;
  if (Error err = ResumeMove(*parts.mgr, task, *move)) {
    parts.log->Error(task.transaction_id, "moveAgent",
                     "failed now continue with normal process. Failed with error: %v", err);
    return std::nullopt;
  }
  return Succeeded(kActionMoveAgent, Sprintf("Successfully moved agent to site %s", move->site));
}

}  // namespace

RouteOutcome HandleInstall(const HandlerParts& parts, const Task& task,
                           protocol::Request& request) {
  logger::Log& log = *parts.log;
  OstrelManager& mgr = *parts.mgr;
  const std::string& tx = task.transaction_id;
  const SecretString token = request.headers.TakeSecret(kRegistrationTokenHeader);

  if (auto moved = FinishMoveUnderWay(parts, task)) return *moved;

  log.Info(tx, "Ostrel Installation process started");

  // Checked before the token is decrypted: an address the configuration does not name gets
  // neither the token nor a say in what the INI file holds.
  if (Error err = CheckAgentServiceURL(*parts.cfg, task.service_url)) {
    return Closed(Failed(kActionInstall, Sprintf("Failed to install Ostrel with err: %v", err)));
  }

  auto decrypted = DecryptRegistrationToken(*parts.env, token.view(), parts.cfg->TokenKeyFile());
  const bool token_read = decrypted.ok();
  SecretString plain_token;
  if (token_read) plain_token = std::move(decrypted.value());
  Error asserted = EnsureWorkingCopyAndBackup(mgr);
  if (!token_read && asserted) {
    return Closed(Failed(kActionInstall,
                         Sprintf("Failed to decrypt registration Token with err: %v and failed to "
                                 "assert legacy config file: %v",
                                 decrypted.err(), asserted)));
  }

  // An ID whose store was cut short is kept rather than registered a second time.
  if (Error err = ResumeStoredID(mgr, tx)) {
    return Closed(Failed(kActionInstall, Sprintf("Failed to install Ostrel with err: %v", err)));
  }
  auto found = CurrentDCRegID(mgr, task);
  if (!found.ok()) {
    return Closed(
        Failed(kActionInstall, Sprintf("Failed to install Ostrel with err: %v", found.err())));
  }
  log.Debug(tx, "#DCRegID Found: %v", found.value());
  if (found.value() > 0) {
    log.Info(tx, "Ostrel already Installed nothing to do ... exiting ");
    return Closed(
        Succeeded(kActionInstall, "Ostrel already installed", std::to_string(found.value())));
  }

  if (Error err = InstallOstrel(mgr, task, plain_token.view())) {
    return Closed(Failed(kActionInstall, Sprintf("Failed to install Ostrel with err: %v", err)));
  }

  log.Info(tx, "Ostrel Installed. Checking for DCRegId...");
  auto after = CurrentDCRegID(mgr, task);
  std::uint64_t reg_id = 0;
  if (after.ok()) {
    reg_id = after.value();
  } else {
    log.Debug(tx, "Unable to read DCRegId after installation. Error: %v", after.err());
  }
  if (reg_id > 0) {
    return Closed(
        Succeeded(kActionInstall, "Ostrel installed successfully", std::to_string(reg_id)));
  }
  return Closed(FailedWithoutError(kActionInstall, "Ostrel installed but DCRegId not found"));
}

}  // namespace pavlet
