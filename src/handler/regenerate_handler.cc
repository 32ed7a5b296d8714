/*
 * Answers both regeneration routes through one routine, Regenerate; the routes differ only in the
 * identity they pass and in the format of the failure text. Regenerate first settles what an
 * earlier run left behind, then reads the current ID, resumes or starts, reads the ID again and
 * clears the record. It returns at the first error, so the order of the steps decides what the
 * next request finds.
 */
#include "handler/regenerate_handler.h"

#include "common/format.h"
#include "handler/route_handlers.h"
#include "legacy/ini_copies.h"
#include "legacy/pending.h"
#include "legacy/regenerate.h"

namespace pavlet {
namespace {

RouteOutcome Failure(std::string description) {
  return Failed(kActionRegenerate, std::move(description));
}

}  // namespace

// Fractions of a second are dropped, so two requests for one endpoint within the same second get
// the same identity.
std::string ForcedIdentity(const std::string& endpoint, const Time& now) {
  return endpoint + "_" + std::to_string(now.seconds);
}

RouteOutcome HandleRegenerate(const HandlerParts& parts, const Task& task,
                              protocol::Request& /*request*/) {
  parts.log->Info(task.transaction_id, "Regid Regeneration handler started...");
  return Regenerate(parts, task, kRegenerateFailure);
}

RouteOutcome HandleForceRegenerate(const HandlerParts& parts, const Task& task,
                                   protocol::Request& /*request*/) {
  parts.log->Info(task.transaction_id, "Regid Regeneration handler started...");
  // Takes the task's start, not a new clock reading, so the identity stays fixed for the whole
  // run.
  return Regenerate(parts, task.WithIdentity(ForcedIdentity(task.identity, task.started)),
                    kForceRegenerateFailure);
}

RouteOutcome Regenerate(const HandlerParts& parts, const Task& task,
                        std::string_view failure_format) {
  logger::Log& log = *parts.log;
  OstrelManager& mgr = *parts.mgr;
  const std::string& tx = task.transaction_id;

  if (Error err = ResumeStoredID(mgr, tx)) return Failure(Sprintf(failure_format, err));
  // Holds the ID that an unfinished regeneration began from, or nothing when a whole one is to
  // run, as with a record written on another machine.
  auto under_way = PendingRegeneration(mgr, tx);
  if (!under_way.ok()) return Failure(Sprintf(failure_format, under_way.err()));
  auto current = CurrentDCRegID(mgr, task);
  if (!current.ok()) {
    log.Error(tx, "ErrRegIdFetchFailed", "Failed to fetch existing RegId. Error: %v",
              current.err());
    return Failure(Sprintf(failure_format, current.err()));
  }

  Error err;
  if (const std::optional<std::uint64_t>& from = under_way.value()) {
    // A regeneration cut short is finished, not refused: its ID may be emptied and gone.
    err = ResumeRegeneration(mgr, task, *from, current.value());
  } else {
    // Checked only for a new start: a resumed run may rightly find no ID.
    if (current.value() == 0) {
      log.Error(tx, "ErrRegIdNotFound",
                "Regid not found...no need to regenerate Regid for clone machine is %v", 0);
      // The description and the logged error differ here, while Failure uses one text for both.
      return Failed(kActionRegenerate, "Regid is empty...no need to regenerate Regid",
                    "regid not found...no need to regenerate Regid for clone machine");
    }
    err = StartRegeneration(mgr, task, current.value());
  }
  if (err) {
    log.Error(tx, "ErrRegenerateRegID", "Failed to regenerate RegId. Error: %v", err);
    return Failure(Sprintf(failure_format, err));
  }

  // Read again because a step that reports success may still leave an unreadable ID or none. An
  // unchanged ID, 111 before and after, counts as success.
  auto renewed = CurrentDCRegID(mgr, task);
  if (!renewed.ok()) {
    log.Error(tx, "ErrRegIdFetchFailed", "Failed to fetch RegId. Error: %v", renewed.err());
    return Failure(Sprintf(failure_format, renewed.err()));
  }
  if (renewed.value() == 0) return Failure(Sprintf("RegId is Invalid. DCRegId: %v", 0));
  // Cleared only once the new ID has proved readable and not 0; clearing sooner would lose the
  // mark by which a later request resumes. If the clearing fails, the request is answered as a
  // failure although the ID is in place.
  if (Error cleared = ClearRegeneration(mgr, tx)) return Failure(Sprintf(failure_format, cleared));

  log.Info(tx, "Regid regenerated successfully...New RegID for clone machine is %v",
           renewed.value());
  return Succeeded(kActionRegenerate, "New RegID Generated Successfully for clone machine",
                   std::to_string(renewed.value()));
}

}  // namespace pavlet
