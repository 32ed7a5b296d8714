// Moving the machine to another site: an uninstall and a fresh registration, framed by the move
// record so that a move cut short is finished by the next install request.
#include "legacy/move_site.h"

#include <boost/stacktrace.hpp>
#include <exception>

#include "common/coded_error.h"
#include "common/fault.h"
#include "common/format.h"
#include "legacy/install.h"
#include "legacy/manager.h"
#include "legacy/move_record.h"
#include "legacy/uninstall.h"

namespace pavlet {
namespace {

// The uninstall may take the working copy away; the install step rebuilds it from the backup,
// so the backup is made first. A copy that fails lets the move go on.
void PrepareBackupForMove(OstrelManager& mgr) {
  if (mgr.env().Missing(mgr.WorkingCopy()) && mgr.env().Missing(mgr.Backup())) {
    (void)mgr.env().CopyFile(mgr.InstalledCopy(), mgr.Backup());
  }
  if (mgr.env().Missing(mgr.Backup())) (void)mgr.env().CopyFile(mgr.WorkingCopy(), mgr.Backup());
}

Error RunMove(OstrelManager& mgr, const Task& task, const std::string& site) {
  const std::string& tx = task.transaction_id;
  if (site.empty()) {
    mgr.log().Error(tx, "MoveAgent", "SiteID provided is blank");
    return Error::New("ErrBlankSiteID");
  }
  // A move that is not recorded could not be finished after a cut: it does not start.
  if (Error err = mgr.UpdateMoveStatusFile(tx, site, true)) return err;
  PrepareBackupForMove(mgr);
  if (Error err = UninstallOstrel(mgr, task)) {
    mgr.log().Error(tx, "ErrFailedToUninstallOstrel", " 1.0 error: %v", err);
    return err;
  }
  if (Error err = InstallOstrel(mgr, task, "")) return err;
  // A record left under way would make the next install request move the machine again.
  return mgr.UpdateMoveStatusFile(tx, "", false);
}

Error ClearMoveAfterFault(OstrelManager& mgr, const std::string& tx, const std::string& fault) {
  // The call stack where the guard caught the fault; the frames below it are gone by then.
  Stack stack;
  for (const auto& frame : boost::stacktrace::stacktrace(0, CodedError::kMaxStackDepth)) {
    stack.push_back(frame.address());
  }
  const std::string trace = FormatStack(stack, stack.size());
  try {
    (void)mgr.UpdateMoveStatusFile(tx, "", false);  // a failure is logged
  } catch (const std::exception& again) {
    mgr.log().Error(tx, "MoveAgent", "could not clear the move record: %s", DescribeFault(again));
  } catch (...) {
    mgr.log().Error(tx, "MoveAgent", "could not clear the move record");
  }
  mgr.log().Error(tx, "MoveAgent", "crashed pavlet plugin with error: %+v and trace is : %s", fault,
                  trace);
  return Errorf("crashed pavlet plugin with error: %s", fault);
}

}  // namespace

Error MoveAgentToSite(OstrelManager& mgr, const Task& task, const std::string& site) {
  try {
    return RunMove(mgr, task, site);
  } catch (const std::exception& fault) {
    return ClearMoveAfterFault(mgr, task.transaction_id, DescribeFault(fault));
  } catch (...) {
    return ClearMoveAfterFault(mgr, task.transaction_id, "unknown fault");
  }
}

}  // namespace pavlet
