// Reading and finishing what tasks cut short left: the one place that decides what the next
// request finishes.
#include "legacy/pending.h"

#include "common/format.h"
#include "common/strings.h"
#include "legacy/ini_access.h"
#include "legacy/manager.h"

namespace pavlet {

std::uint64_t UnstoredRegID(Env& env, const LegacyPaths& paths) {
  if (!env.Present(paths.working_copy) || !env.Present(paths.backup)) return 0;
  auto working = ReadLegacyRegIDs(env, paths.working_copy);
  auto backup = ReadLegacyRegIDs(env, paths.backup);
  if (!working.ok() || !backup.ok() || !backup.value().DCRegID.empty()) return 0;
  return ParseUint64(working.value().DCRegID).value_or(0);
}

PendingWork OstrelManager::Pending() {
  PendingWork pending;
  if (!env().Missing(parts_.move_site_file)) {
    auto record = LoadMoveSite();
    if (!record.ok()) {
      pending.move_unreadable = record.err();
    } else {
      pending.move = MoveOf(*record.value(), /*with_time=*/true);
    }
  }
  pending.unstored_reg_id = UnstoredRegID(env(), Paths());
  auto regeneration = ReadRegeneration(env(), parts_.regeneration_file);
  if (!regeneration.ok()) {
    pending.regeneration_unreadable = regeneration.err();
  } else if (const std::optional<Regeneration>& found = regeneration.value()) {
    // A record without an identity was written before identities were kept, on this machine.
    if (found->machine.empty() || found->machine == env().GetSystemInfo().Identity()) {
      pending.regeneration_from = found->from_id;
    } else {
      pending.foreign_regeneration = *found;
    }
  }
  return pending;
}

std::optional<PendingMove> OstrelManager::MoveOf(const MoveSiteConfig& record, bool with_time) {
  if (!MoveUnderWay(&record)) return std::nullopt;
  PendingMove move{record.MoveToSite, std::nullopt};
  if (with_time) {
    if (auto changed = env().ModifiedTime(parts_.move_site_file); changed.ok()) {
      move.since = changed.value();
    }
  }
  return move;
}

std::optional<PendingMove> OstrelManager::PendingMoveSite() {
  auto record = LoadMoveSite();
  if (!record.ok()) return std::nullopt;
  return MoveOf(*record.value(), /*with_time=*/false);
}

Result<std::optional<std::uint64_t>> OstrelManager::PendingRegeneration(const std::string& tx) {
  auto record = ReadRegeneration(env(), parts_.regeneration_file);
  if (!record.ok()) return record.err();
  if (!record.value()) return std::optional<std::uint64_t>();
  const Regeneration& regeneration = *record.value();
  const std::string here = env().GetSystemInfo().Identity();
  if (!regeneration.machine.empty() && regeneration.machine != here) {
    log().Warn(tx,
               "The regeneration record from RegID %v was written on machine %s, not on this "
               "machine %s: it is set aside and a whole regeneration runs",
               regeneration.from_id, regeneration.machine, here);
    return std::optional<std::uint64_t>();
  }
  return std::optional<std::uint64_t>(regeneration.from_id);
}

Error OstrelManager::ResumeMove(const Task& task, const PendingMove& move) {
  const std::string& tx = task.transaction_id;
  log().Info(tx, "start move agent task");
  log().Info(tx, "Check config values of moveagent cfg: IsMoveSiteInitiated %t MoveToSite %s", true,
             move.site);
  if (Error err = MoveAgentToSite(task, move.site)) return err;
  log().Info(tx, "updated config values IsMoveSiteInitiated: %v and SiteId:  %v",
             move_site_config_->IsMoveSiteInitiated, move_site_config_->MoveToSite);
  return Error();
}

Error OstrelManager::ResumeStoredID(const std::string& tx) {
  const std::uint64_t id = UnstoredRegID(env(), Paths());
  if (id == 0) return Error();
  log().Info(tx, "RegID %d is in %s but not in %s: storing it there", id, WorkingCopy(), Backup());
  if (Error err = UpdateLegacyDCRegID(env(), Backup(), std::to_string(id))) {
    return Errorf("failed to update %s: %v", Backup(), err);
  }
  return Error();
}

Error OstrelManager::ResumeRegeneration(const Task& task, std::uint64_t from_id,
                                        std::uint64_t current_id) {
  const std::string& tx = task.transaction_id;
  if (current_id != 0 && current_id != from_id) {
    log().Info(tx, "Finishing the regeneration from RegID %v: RegID %v is already there", from_id,
               current_id);
    return FinishRegeneration(tx);
  }
  log().Info(tx, "Resuming the regeneration from RegID %v", from_id);
  return RegenerateRegID(task);
}

}  // namespace pavlet
