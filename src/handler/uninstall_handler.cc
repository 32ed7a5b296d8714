// The uninstall request.
#include "common/format.h"
#include "communication/base64.h"
#include "communication/proxy_settings.h"
#include "handler/report.h"

namespace pavlet {

protocol::HandlerResult UninstallOstrelHandler(const HandlerParts& parts, const Task& task,
                                               protocol::Request& request) {
  const std::string& tx = task.transaction_id;
  // Taken as it stands: not trimmed, and an empty value fails at the JSON step.
  const std::string header = request.headers.GetKeyValue(kProxySettingHeader);
  auto decoded = DecodeStdBase64(header);
  if (!decoded.ok()) {
    return ReportFailure(
        parts, tx, kActionUninstall,
        Sprintf("Failed to decrypt base64 proxy setting with err: %v", decoded.err));
  }
  auto proxy = DecodeProxySettingJSON(decoded.value);
  if (!proxy.ok()) {
    return ReportFailure(parts, tx, kActionUninstall,
                         Sprintf("Failed to Unmarshal Proxy Details with err: %v", proxy.err));
  }

  parts.log->Debug(tx, "Uninstalling Ostrel....");
  const Task uninstall =
      task.WithProxy(std::make_shared<const ProxySetting>(std::move(proxy.value)));
  if (Error err = parts.mgr->UninstallOstrel(uninstall)) {
    parts.log->Error(tx, "Failed-To-UnInstallOstrel", "Failed to uninstall Ostrel with error : %v",
                     err);
    return ReportFailure(parts, tx, kActionUninstall,
                         Sprintf("Failed to uninstall Ostrel with error : %v", err));
  }
  parts.log->Info(tx, "Ostrel Uninstalled successfully!!");
  return ReportSuccess(parts, tx, kActionUninstall, "Ostrel Uninstalled successfully");
}

}  // namespace pavlet
