// A new registration ID for a cloned machine: through the installed legacy agent's own
// help-desk tool (units stopped, INI files reset, units started again), or, without an installed
// agent, through the registration web post.
#include "legacy/regenerate.h"

#include <optional>

#include "common/format.h"
#include "common/trust.h"
#include "legacy/ini_access.h"
#include "legacy/manager.h"
#include "legacy/register_webpost.h"
#include "legacy/services.h"

namespace pavlet {
namespace {

Error RecordRegeneration(OstrelManager& mgr, const std::string& tx, std::uint64_t from_id) {
  const Regeneration regeneration{from_id, mgr.env().GetSystemInfo().Identity()};
  if (Error err = WriteRegeneration(mgr.env(), mgr.parts().regeneration_file, regeneration)) {
    mgr.log().Error(tx, "ErrProcessingFile", "failed to write the regeneration record to %s: %v",
                    mgr.parts().regeneration_file, err);
    return Errorf("failed to record the regeneration: %v", err);
  }
  return Error();
}

// Called after a regeneration's checks passed, just before its first change: one begun by
// StartRegeneration (`record_from_id` set) records itself there, so that a regeneration its own
// checks refused leaves no record; RegenerateRegID records nothing.
Error RecordIfNew(OstrelManager& mgr, const std::string& tx,
                  std::optional<std::uint64_t> record_from_id) {
  return record_from_id ? RecordRegeneration(mgr, tx, *record_from_id) : Error();
}

Error RegenerateRegIDWithWebpost(OstrelManager& mgr, const Task& task,
                                 std::optional<std::uint64_t> record_from_id) {
  if (Error err = RecordIfNew(mgr, task.transaction_id, record_from_id)) return err;
  for (const std::string& path : {mgr.WorkingCopy(), mgr.Backup()}) {
    if (mgr.env().Missing(path)) continue;
    auto reset = ResetLegacyRegIDs(mgr.env(), path, task.identity);
    if (!reset.ok()) return Errorf("failed to update %s with error: %v", path, reset.err());
  }
  // The new ID is read back from the copies by the caller.
  return GenerateRegIDWithWebPost(mgr, task).err();
}

// The refusals of the device list and the help-desk tool that can be known before the units are
// stopped.
Error CheckLegacyRegeneration(OstrelManager& mgr, const std::string& tx) {
  const LegacyPaths paths = mgr.Paths();
  if (auto device_list = mgr.env().ReadFile(paths.device_list); !device_list.ok()) {
    return Errorf("failed to update DeviceList.ini file: %v", device_list.err());
  }
  if (Error err = mgr.env().CheckTrusted(paths.help_desk_tool)) {
    mgr.log().Error(tx, "", "Failure in invoking qexhelpdesk from path : %v ",
                    paths.help_desk_tool);
    return Errorf("failed to invoke qex helpdesk : %v", err);
  }
  return Error();
}

Error InvokeQEXHelpDesk(OstrelManager& mgr, const std::string& tx) {
  const std::string tool = mgr.Paths().help_desk_tool;
  if (Error err = RunFailure(mgr.env().RunCommand(tool, {"/registeragent"}, false))) {
    mgr.log().Error(tx, "", "Failure in invoking qexhelpdesk from path : %v ", tool);
    // The step's failures name no cause; a refusal must, or nobody learns what to mend.
    if (IsUnsafePath(err)) mgr.log().Error(tx, "Unsafe-Path", "%v", err);
    return err;
  }
  mgr.log().Debug(tx, "Invoked qexhelpdesk from path : %v ", tool);
  return Error();
}

Error StartLegacyServices(OstrelManager& mgr, const std::string& tx) {
  const GrowingDelayRetry retry{
      mgr.config().LegacyServicesRegisterRetryCount,
      mgr.config().LegacyServicesRegisterRetryDelayInSeconds, "ErrFailedtoStartLegacyService",
      "Failed starting legacy services. retrying after %v seconds retrycount %v"};
  for (const auto& unit : kUnitsToStart) {
    UnitFailure failure;
    auto outcome = RunWithGrowingDelay(
        retry,
        [&] {
          failure = StartSystemctlServices(mgr.env(), {unit});
          return failure.err;
        },
        mgr.env(), mgr.log(), tx);
    if (outcome.gave_up) {
      return Errorf("failed to start service %s with err: %v", failure.unit, failure.err);
    }
  }
  return Error();
}

Error EnableAndStartLegacyServices(OstrelManager& mgr, const std::string& tx) {
  UnitFailure enabled = EnableSystemctlServices(mgr.env(), kUnitsToEnable);
  if (enabled.err) {
    return Errorf("failed to enable %s with err: %v", enabled.unit, enabled.err);
  }
  return StartLegacyServices(mgr, tx);
}

Error UpdateLegacyConfigsForMigration(OstrelManager& mgr, const std::string& tx,
                                      const std::string& identity, const std::string& ini_path,
                                      const std::string& device_list_path) {
  mgr.log().Info(tx, "Updating OstrelMobile.ini file at %s", ini_path);
  auto machine = ResetLegacyRegIDs(mgr.env(), ini_path, identity);
  if (!machine.ok()) return Errorf("failed to update OstrelMobile.ini file: %v", machine.err());
  mgr.log().Info(tx, "Successfully updated OstrelMobile.ini file");

  mgr.log().Info(tx, "Updating DeviceList.ini file at %s", device_list_path);
  if (Error err = UpdateLegacySectionRegID(mgr.env(), device_list_path, machine.value(), "")) {
    return Errorf("failed to update DeviceList.ini file: %v", err);
  }
  mgr.log().Info(tx, "Successfully updated DeviceList.ini file");
  return Error();
}

Error RegenerateRegIDWithLegacyServices(OstrelManager& mgr, const std::string& tx,
                                        const std::string& identity,
                                        std::optional<std::uint64_t> record_from_id) {
  // What would refuse a later step refuses now, while the units still run.
  if (Error err = CheckLegacyRegeneration(mgr, tx)) return err;
  if (Error err = RecordIfNew(mgr, tx, record_from_id)) return err;
  mgr.log().Info(tx, "Stopping Legacy Services : %v", kUnitsToStop);
  UnitFailure stopped = StopSystemctlServices(mgr.env(), kUnitsToStop);
  if (stopped.err) {
    return Errorf("failed to stop service %s with err: %v", stopped.unit, stopped.err);
  }
  mgr.env().Sleep(mgr.config().StopProcessSleepInSeconds);

  const std::string device_list = mgr.Paths().device_list;
  if (Error err =
          UpdateLegacyConfigsForMigration(mgr, tx, identity, mgr.InstalledCopy(), device_list)) {
    return err;
  }

  mgr.log().Info(tx, "Started Invoking QEXHelpDesk to generate new RegID");
  const GrowingDelayRetry retry{mgr.config().QEXHelpDeskRetryCount,
                                mgr.config().QEXHelpDeskRetryDelayInSeconds, "ErrQEXHelpDekFailed",
                                "Failed Qexhelp desk. retrying after %v seconds retrycount %v"};
  auto outcome = RunWithGrowingDelay(
      retry, [&] { return InvokeQEXHelpDesk(mgr, tx); }, mgr.env(), mgr.log(), tx);
  if (outcome.gave_up) {
    return Errorf("failed to invoke qex helpdesk : after %v retries", outcome.attempt);
  }
  mgr.log().Info(tx, "QEXHelpDesk invoked successfully to regenerate RegID for clone machine");
  mgr.env().Sleep(mgr.config().QEXHelpDeskSleepInSeconds);

  return EnableAndStartLegacyServices(mgr, tx);
}

Error RunRegeneration(OstrelManager& mgr, const Task& task,
                      std::optional<std::uint64_t> record_from_id) {
  if (mgr.env().Missing(mgr.InstalledCopy())) {
    return RegenerateRegIDWithWebpost(mgr, task, record_from_id);
  }
  // Present, or its presence cannot be told: the installed agent re-registers itself.
  return RegenerateRegIDWithLegacyServices(mgr, task.transaction_id, task.identity, record_from_id);
}

}  // namespace

Error RegenerateRegID(OstrelManager& mgr, const Task& task) {
  return RunRegeneration(mgr, task, std::nullopt);
}

Error StartRegeneration(OstrelManager& mgr, const Task& task, std::uint64_t current_id) {
  return RunRegeneration(mgr, task, current_id);
}

Error ForgetRegeneration(OstrelManager& mgr, const std::string& tx) {
  auto record = ReadRegeneration(mgr.env(), mgr.parts().regeneration_file);
  // A record that cannot be read keeps failing regenerate requests until it is mended: it
  // cannot make one answer success.
  if (!record.ok() || !record.value()) return Error();
  mgr.log().Info(tx, "The regeneration from RegID %v no longer describes this machine: clearing it",
                 record.value()->from_id);
  return ClearRegeneration(mgr, tx);
}

Error ClearRegeneration(OstrelManager& mgr, const std::string& tx) {
  if (Error err = WriteRegeneration(mgr.env(), mgr.parts().regeneration_file, std::nullopt)) {
    mgr.log().Error(tx, "ErrProcessingFile", "failed to clear the regeneration record at %s: %v",
                    mgr.parts().regeneration_file, err);
    return Errorf("failed to clear the regeneration record: %v", err);
  }
  return Error();
}

Error FinishRegeneration(OstrelManager& mgr, const std::string& tx) {
  if (mgr.env().Missing(mgr.InstalledCopy())) return Error();
  return EnableAndStartLegacyServices(mgr, tx);
}

}  // namespace pavlet
