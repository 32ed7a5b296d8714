// A new registration ID for a cloned machine: through the installed legacy agent's own
// help-desk tool (units stopped, INI files reset, units started again), or, without an installed
// agent, through the registration web post.
#include "common/format.h"
#include "legacy/ini_access.h"
#include "legacy/manager.h"
#include "legacy/services.h"

namespace pavlet {
Error OstrelManager::RegenerateRegID(const Task& task) {
  if (env().Missing(InstalledCopy())) return RegenerateRegIDWithWebpost(task);
  // Present, or its presence cannot be told: the installed agent re-registers itself.
  return RegenerateRegIDWithLegacyServices(task.transaction_id, task.identity);
}

Error OstrelManager::RegenerateRegIDWithWebpost(const Task& task) {
  for (const std::string& path : {WorkingCopy(), Backup()}) {
    if (env().Missing(path)) continue;
    auto reset = ResetLegacyRegIDs(env(), path, task.identity);
    if (!reset.ok()) return Errorf("failed to update %s with error: %v", path, reset.err());
  }
  // The new ID is read back from the copies by the caller.
  return GenerateRegIDWithWebPost(task).err();
}

Error OstrelManager::CheckLegacyRegeneration(const std::string& tx) {
  const LegacyPaths paths = Paths();
  if (auto device_list = env().ReadFile(paths.device_list); !device_list.ok()) {
    return Errorf("failed to update DeviceList.ini file: %v", device_list.err());
  }
  if (Error err = env().CheckTrusted(paths.help_desk_tool)) {
    log().Error(tx, "", "Failure in invoking qexhelpdesk from path : %v ", paths.help_desk_tool);
    return Errorf("failed to invoke qex helpdesk : %v", err);
  }
  return Error();
}

Error OstrelManager::RegenerateRegIDWithLegacyServices(const std::string& tx,
                                                       const std::string& identity) {
  // What would refuse a later step refuses now, while the units still run.
  if (Error err = CheckLegacyRegeneration(tx)) return err;
  log().Info(tx, "Stopping Legacy Services : %v", kUnitsToStop);
  UnitFailure stopped = StopSystemctlServices(env(), kUnitsToStop);
  if (stopped.err) {
    return Errorf("failed to stop service %s with err: %v", stopped.unit, stopped.err);
  }
  env().Sleep(config().StopProcessSleepInSeconds);

  const std::string device_list = Paths().device_list;
  if (Error err = UpdateLegacyConfigsForMigration(tx, identity, InstalledCopy(), device_list)) {
    return err;
  }

  log().Info(tx, "Started Invoking QEXHelpDesk to generate new RegID");
  const GrowingDelayRetry retry{config().QEXHelpDeskRetryCount,
                                config().QEXHelpDeskRetryDelayInSeconds, "ErrQEXHelpDekFailed",
                                "Failed Qexhelp desk. retrying after %v seconds retrycount %v"};
  auto outcome = RunWithGrowingDelay(
      retry, [&] { return InvokeQEXHelpDesk(tx); }, env(), log(), tx);
  if (outcome.gave_up) {
    return Errorf("failed to invoke qex helpdesk : after %v retries", outcome.attempt);
  }
  log().Info(tx, "QEXHelpDesk invoked successfully to regenerate RegID for clone machine");
  env().Sleep(config().QEXHelpDeskSleepInSeconds);

  return EnableAndStartLegacyServices(tx);
}

Error OstrelManager::EnableAndStartLegacyServices(const std::string& tx) {
  UnitFailure enabled = EnableSystemctlServices(env(), kUnitsToEnable);
  if (enabled.err) {
    return Errorf("failed to enable %s with err: %v", enabled.unit, enabled.err);
  }
  return StartLegacyServices(tx);
}

Error OstrelManager::StartRegeneration(const Task& task, std::uint64_t current_id) {
  if (Error err = RecordRegeneration(task.transaction_id, current_id)) return err;
  return RegenerateRegID(task);
}

Error OstrelManager::RecordRegeneration(const std::string& tx, std::uint64_t from_id) {
  const Regeneration regeneration{from_id, env().GetSystemInfo().Identity()};
  if (Error err = WriteRegeneration(env(), parts_.regeneration_file, regeneration)) {
    log().Error(tx, "ErrProcessingFile", "failed to write the regeneration record to %s: %v",
                parts_.regeneration_file, err);
    return Errorf("failed to record the regeneration: %v", err);
  }
  return Error();
}

Error OstrelManager::ClearRegeneration(const std::string& tx) {
  if (Error err = WriteRegeneration(env(), parts_.regeneration_file, std::nullopt)) {
    log().Error(tx, "ErrProcessingFile", "failed to clear the regeneration record at %s: %v",
                parts_.regeneration_file, err);
    return Errorf("failed to clear the regeneration record: %v", err);
  }
  return Error();
}

Error OstrelManager::FinishRegeneration(const std::string& tx) {
  if (env().Missing(InstalledCopy())) return Error();
  return EnableAndStartLegacyServices(tx);
}

Error OstrelManager::UpdateLegacyConfigsForMigration(const std::string& tx,
                                                     const std::string& identity,
                                                     const std::string& ini_path,
                                                     const std::string& device_list_path) {
  log().Info(tx, "Updating OstrelMobile.ini file at %s", ini_path);
  auto machine = ResetLegacyRegIDs(env(), ini_path, identity);
  if (!machine.ok()) return Errorf("failed to update OstrelMobile.ini file: %v", machine.err());
  log().Info(tx, "Successfully updated OstrelMobile.ini file");

  log().Info(tx, "Updating DeviceList.ini file at %s", device_list_path);
  if (Error err = UpdateLegacySectionRegID(env(), device_list_path, machine.value(), "")) {
    return Errorf("failed to update DeviceList.ini file: %v", err);
  }
  log().Info(tx, "Successfully updated DeviceList.ini file");
  return Error();
}

}  // namespace pavlet
