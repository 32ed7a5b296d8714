// The uninstall request.
#include "common/format.h"
#include "handler/route_handlers.h"
#include "legacy/uninstall.h"

namespace pavlet {

RouteOutcome HandleUninstall(const HandlerParts& parts, const Task& task,
                             protocol::Request& /*request*/) {
  const std::string& tx = task.transaction_id;

  parts.log->Debug(tx, "Uninstalling Ostrel....");
  // An Error tests true when it holds a failure, so the lines below the block run only after a
  // complete uninstall.
  if (Error err = UninstallOstrel(*parts.mgr, task)) {
    parts.log->Error(tx, "Failed-To-UnInstallOstrel", "Failed to uninstall Ostrel with error : %v",
                     err);
    // Failed marks its description as the error to log, so dispatch logs this text as well.
    return Failed(kActionUninstall, Sprintf("Failed to uninstall Ostrel with error : %v", err));
  }
  parts.log->Info(tx, "Ostrel Uninstalled successfully!!");
  return Succeeded(kActionUninstall, "Ostrel Uninstalled successfully");
}

}  // namespace pavlet
