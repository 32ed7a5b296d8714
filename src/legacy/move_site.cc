// Moving the machine to another site: an uninstall and a fresh registration, framed by the move
// record so that a move cut short is finished by the next install request.
#include <boost/stacktrace.hpp>
#include <exception>

#include "common/coded_error.h"
#include "common/format.h"
#include "legacy/manager.h"
#include "legacy/move_record.h"

namespace pavlet {

Result<std::shared_ptr<MoveSiteConfig>> OstrelManager::LoadMoveSite() {
  if (move_site_config_) return move_site_config_;
  auto read = ReadMoveSite(env(), log(), parts_.move_site_file);
  if (!read.ok()) return read.err();
  move_site_config_ = read.value();
  return move_site_config_;
}

Error OstrelManager::MoveAgentToSite(const Task& task, const std::string& site) {
  try {
    return RunMove(task, site);
  } catch (const std::exception& fault) {
    return ClearMoveAfterFault(task.transaction_id, fault.what());
  } catch (...) {
    return ClearMoveAfterFault(task.transaction_id, "unknown fault");
  }
}

Error OstrelManager::RunMove(const Task& task, const std::string& site) {
  const std::string& tx = task.transaction_id;
  if (site.empty()) {
    log().Error(tx, "MoveAgent", "SiteID provided is blank");
    return Error::New("ErrBlankSiteID");
  }
  // A move that is not recorded could not be finished after a cut: it does not start.
  if (Error err = UpdateMoveStatusFile(tx, site, true)) return err;
  PrepareBackupForMove();
  if (Error err = UninstallOstrel(task)) {
    log().Error(tx, "ErrFailedToUninstallOstrel", " 1.0 error: %v", err);
    return err;
  }
  if (Error err = InstallOstrel(task, "")) return err;
  // A record left under way would make the next install request move the machine again.
  return UpdateMoveStatusFile(tx, "", false);
}

// The uninstall may take the working copy away; the install step rebuilds it from the backup,
// so the backup is made first. A copy that fails lets the move go on.
void OstrelManager::PrepareBackupForMove() {
  if (env().Missing(WorkingCopy()) && env().Missing(Backup())) {
    (void)env().CopyFile(InstalledCopy(), Backup());
  }
  if (env().Missing(Backup())) (void)env().CopyFile(WorkingCopy(), Backup());
}

// A move whose file is missing or unreadable starts from an idle record and writes the file.
// A record that cannot be written stays changed in memory; the failure is logged and returned.
Error OstrelManager::UpdateMoveStatusFile(const std::string& tx, const std::string& site,
                                          bool initiated) {
  if (!LoadMoveSite().ok()) move_site_config_ = std::make_shared<MoveSiteConfig>();
  move_site_config_->MoveToSite = site;
  move_site_config_->IsMoveSiteInitiated = initiated;
  if (Error err = WriteMoveSite(env(), parts_.move_site_file, *move_site_config_)) {
    log().Error(tx, "MoveAgent", "failed to write the move record to %s with error: %v",
                parts_.move_site_file, err);
    return Errorf("failed to write the move record to %s: %v", parts_.move_site_file, CauseOf(err));
  }
  return Error();
}

Error OstrelManager::ClearMoveAfterFault(const std::string& tx, const std::string& fault) {
  // The call stack where the guard caught the fault; the frames below it are gone by then.
  Stack stack;
  for (const auto& frame : boost::stacktrace::stacktrace(0, CodedError::kMaxStackDepth)) {
    stack.push_back(frame.address());
  }
  const std::string trace = FormatStack(stack, stack.size());
  try {
    (void)UpdateMoveStatusFile(tx, "", false);  // a failure is logged
  } catch (const std::exception& again) {
    log().Error(tx, "MoveAgent", "could not clear the move record: %s", again.what());
  } catch (...) {
    log().Error(tx, "MoveAgent", "could not clear the move record");
  }
  log().Error(tx, "MoveAgent", "crashed pavlet plugin with error: %+v and trace is : %s", fault,
              trace);
  return Errorf("crashed pavlet plugin with error: %s", fault);
}

}  // namespace pavlet
