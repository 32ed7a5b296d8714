#include "handler/regenerate_handler.h"

#include "common/format.h"
#include "communication/proxy_settings.h"
#include "handler/report.h"

namespace pavlet {
namespace {

constexpr char kRegenerateFailure[] = "Failed to generate new regid for clone machine: %v";
constexpr char kForceRegenerateFailure[] = "Failed to generate force new RegID machine: %v";

protocol::HandlerResult Failure(const HandlerParts& parts, std::string_view tx,
                                std::string description) {
  return ReportFailure(parts, tx, kActionRegenerate, std::move(description));
}

}  // namespace

std::string ForcedIdentity(const std::string& endpoint, const Time& now) {
  return endpoint + "_" + std::to_string(now.seconds);
}

protocol::HandlerResult RegenerateRegID(const HandlerParts& parts, const Task& task,
                                        protocol::Request& request) {
  const std::string& tx = task.transaction_id;
  auto proxy = ReadProxySettingsFromRequest(request);
  if (!proxy.ok()) return Failure(parts, tx, Sprintf(kRegenerateFailure, proxy.err()));
  parts.log->Info(tx, "Regid Regeneration handler started...");
  return Regenerate(parts, task.WithProxy(proxy.value()), kRegenerateFailure);
}

protocol::HandlerResult ForceRegenerateRegID(const HandlerParts& parts, const Task& task,
                                             protocol::Request& request) {
  const std::string& tx = task.transaction_id;
  parts.log->Info(tx, "Regid Regeneration handler started...");
  const std::string identity = ForcedIdentity(task.identity, NowUTC());
  auto proxy = ReadProxySettingsFromRequest(request);
  if (!proxy.ok()) return Failure(parts, tx, Sprintf(kForceRegenerateFailure, proxy.err()));
  return Regenerate(parts, task.WithIdentity(identity).WithProxy(proxy.value()),
                    kForceRegenerateFailure);
}

protocol::HandlerResult Regenerate(const HandlerParts& parts, const Task& task,
                                   std::string_view failure_format) {
  logger::Log& log = *parts.log;
  OstrelManager& mgr = *parts.mgr;
  const std::string& tx = task.transaction_id;

  auto current = mgr.CurrentDCRegID(task);
  if (!current.ok()) {
    log.Error(tx, "ErrRegIdFetchFailed", "Failed to fetch existing RegId. Error: %v",
              current.err());
    return Failure(parts, tx, Sprintf(failure_format, current.err()));
  }
  if (current.value() == 0) {
    log.Error(tx, "ErrRegIdNotFound",
              "Regid not found...no need to regenerate Regid for clone machine is %v", 0);
    return {CreateStatusResponse(log, tx,
                                 MakeNotification(kActionRegenerate, kStatusFailure,
                                                  "Regid is empty...no need to regenerate Regid")),
            Error::New("regid not found...no need to regenerate Regid for clone machine")};
  }

  if (Error err = mgr.RegenerateRegID(task)) {
    log.Error(tx, "ErrRegenerateRegID", "Failed to regenerate RegId. Error: %v", err);
    return Failure(parts, tx, Sprintf(failure_format, err));
  }

  auto renewed = mgr.CurrentDCRegID(task);
  if (!renewed.ok()) {
    log.Error(tx, "ErrRegIdFetchFailed", "Failed to fetch RegId. Error: %v", renewed.err());
    return Failure(parts, tx, Sprintf(failure_format, renewed.err()));
  }
  if (renewed.value() == 0) return Failure(parts, tx, Sprintf("RegId is Invalid. DCRegId: %v", 0));

  log.Info(tx, "Regid regenerated successfully...New RegID for clone machine is %v",
           renewed.value());
  return ReportSuccess(parts, tx, kActionRegenerate,
                       "New RegID Generated Successfully for clone machine",
                       std::to_string(renewed.value()));
}

}  // namespace pavlet
