// Reading and finishing what tasks cut short left: the one place that decides what the next
// request finishes.
#include "legacy/pending.h"

#include "common/format.h"
#include "common/strings.h"
#include "legacy/ini_access.h"
#include "legacy/ini_copies.h"
#include "legacy/manager.h"
#include "legacy/move_site.h"
#include "legacy/regenerate.h"

namespace pavlet {
namespace {

// Leaves `since` empty; Pending fills it from the file's modification time, and callers of
// PendingMoveSite get the move without it.
std::optional<PendingMove> MoveOf(const MoveSiteConfig& record) {
  if (!MoveUnderWay(&record)) return std::nullopt;
  return PendingMove{record.MoveToSite, std::nullopt};
}

// A record without an identity was written before identities were kept, on this machine.
bool BegunHere(OstrelManager& mgr, const Regeneration& regeneration) {
  return regeneration.machine.empty() ||
         regeneration.machine == mgr.env().GetSystemInfo().Identity();
}

}  // namespace

// Each source is read on its own, so an unreadable record fills its own error field and does not
// hide the other findings. At most one of the three regeneration fields is set.
PendingWork Pending(OstrelManager& mgr) {
  PendingWork pending;
  // Settled before the load, so a missing file leaves both `move` and `move_unreadable` unset.
  if (!mgr.env().Missing(mgr.parts().move_site_file)) {
    auto record = mgr.LoadMoveSite();
    if (!record.ok()) {
      pending.move_unreadable = record.err();
    } else {
      pending.move = MoveOf(*record.value());
      if (pending.move) {
        // When the move began, for a person: the record's last change.
        auto changed = mgr.env().ModifiedTime(mgr.parts().move_site_file);
        // A time that cannot be read leaves `since` empty; the move is still reported.
        if (changed.ok()) pending.move->since = changed.value();
      }
    }
  }
  pending.unstored_reg_id = UnstoredRegID(mgr.env(), mgr.Paths());
  auto regeneration = ReadRegeneration(mgr.env(), mgr.parts().regeneration_file);
  if (!regeneration.ok()) {
    pending.regeneration_unreadable = regeneration.err();
  } else if (const std::optional<Regeneration>& found = regeneration.value()) {
    if (BegunHere(mgr, *found)) {
      pending.regeneration_from = found->from_id;
    } else {
      pending.foreign_regeneration = *found;
    }
  }
  return pending;
}

std::optional<PendingMove> PendingMoveSite(OstrelManager& mgr) {
  auto record = mgr.LoadMoveSite();
  // The read error is dropped here; Pending is the one that keeps it, in `move_unreadable`.
  if (!record.ok()) return std::nullopt;
  return MoveOf(*record.value());
}

// An error means the record cannot be read, an empty optional that there is nothing to resume. A
// record from 42 with this machine's identity, or with none, gives 42; one with another identity
// gives the empty optional after a warning.
Result<std::optional<std::uint64_t>> PendingRegeneration(OstrelManager& mgr,
                                                         const std::string& tx) {
  auto record = ReadRegeneration(mgr.env(), mgr.parts().regeneration_file);
  if (!record.ok()) return record.err();
  if (!record.value()) return std::optional<std::uint64_t>();
  const Regeneration& regeneration = *record.value();
  if (!BegunHere(mgr, regeneration)) {
    mgr.log().Warn(tx,
                   "The regeneration record from RegID %v was written on machine %s, not on this "
                   "machine %s: it is set aside and a whole regeneration runs",
                   regeneration.from_id, regeneration.machine,
                   mgr.env().GetSystemInfo().Identity());
    return std::optional<std::uint64_t>();
  }
  return std::optional<std::uint64_t>(regeneration.from_id);
}

Error ResumeMove(OstrelManager& mgr, const Task& task, const PendingMove& move) {
  const std::string& tx = task.transaction_id;
  mgr.log().Info(tx, "start move agent task");
  // The flag is logged as a plain true because MoveOf makes a PendingMove only from a record under
  // way.
  mgr.log().Info(tx, "Check config values of moveagent cfg: IsMoveSiteInitiated %t MoveToSite %s",
                 true, move.site);
  if (Error err = MoveAgentToSite(mgr, task, move.site)) return err;
  // The record as the move left it: cleared.
  if (auto record = mgr.LoadMoveSite(); record.ok()) {
    // Read back for the log alone: a failed load skips this line and the move still counts as
    // done.
    mgr.log().Info(tx, "updated config values IsMoveSiteInitiated: %v and SiteId:  %v",
                   record.value()->IsMoveSiteInitiated, record.value()->MoveToSite);
  }
  return Error();
}

Error ResumeStoredID(OstrelManager& mgr, const std::string& tx) {
  // With 77 in the working copy and an empty ID in the backup this gives 77, and only the backup
  // is written.
  const std::uint64_t id = UnstoredRegID(mgr.env(), mgr.Paths());
  if (id == 0) return Error();
  mgr.log().Info(tx, "RegID %d is in %s but not in %s: storing it there", id, mgr.WorkingCopy(),
                 mgr.Backup());
  if (Error err = UpdateLegacyDCRegID(mgr.env(), mgr.Backup(), std::to_string(id))) {
    return Errorf("failed to update %s: %v", mgr.Backup(), err);
  }
  return Error();
}

Error ResumeRegeneration(OstrelManager& mgr, const Task& task, std::uint64_t from_id,
                         std::uint64_t current_id) {
  const std::string& tx = task.transaction_id;
  // For a regeneration from 42, a current 99 is the new ID, and running again would reset it, so
  // only the units are seen to. A current 0 or 42 means no new ID arrived, and the whole
  // regeneration runs. RegenerateRegID writes no record of its own. Neither branch calls
  // ClearRegeneration.
  if (current_id != 0 && current_id != from_id) {
    mgr.log().Info(tx, "Finishing the regeneration from RegID %v: RegID %v is already there",
                   from_id, current_id);
    return FinishRegeneration(mgr, tx);
  }
  mgr.log().Info(tx, "Resuming the regeneration from RegID %v", from_id);
  return RegenerateRegID(mgr, task);
}

}  // namespace pavlet
