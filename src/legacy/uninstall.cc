// Uninstalling the legacy agent: its own uninstall script (without the lines that would also
// uninstall the platform agent), or, when the script is missing, the "wpagentuninstallpid" web
// post that marks the registration ID uninstalled.
#include "legacy/uninstall.h"

#include "common/format.h"
#include "legacy/ini_access.h"
#include "legacy/ini_copies.h"
#include "legacy/manager.h"
#include "legacy/regenerate.h"
#include "legacy/register_webpost.h"
#include "legacy/webpost_xml.h"

namespace pavlet {
namespace {

// Lines that call the platform agent's uninstall script are taken out of the legacy script.
constexpr char kPlatformUninstallMarker[] = "/opt/Korvane/tmptools/uninstall.sh";

// Each line holding the marker becomes a line holding only a line feed; `changed` tells
// whether any did.
std::string RemoveMarkedLines(const std::string& content, bool& changed) {
  std::string out;
  std::size_t start = 0;
  changed = false;
  for (;;) {
    std::size_t end = content.find('\n', start);
    std::string_view line(content.data() + start,
                          (end == std::string::npos ? content.size() : end) - start);
    if (line.find(kPlatformUninstallMarker) != std::string_view::npos) {
      out += '\n';
      changed = true;
    } else {
      out += line;
    }
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string CreateWebPostAgentUninstallPIDBody(OstrelManager& mgr, const std::string& reg_id) {
  WebPostAgentUninstallPID record;
  record.RegID = reg_id;
  record.PID = "UninstallAgent";
  record.LRDTime = FormatUninstallDateTime(mgr.env().NowLocal());
  record.NRDTime = FormatUninstallDateTime(mgr.env().NowLocal());
  record.LRStatus = "SUCCESS";
  record.Description = "Marking RegID Uninstalled from pavlet-plugin";
  return GetWebPostAgentUninstallPIDXMLBytes(record);
}

Error CallDeleteRegIDWebPost(OstrelManager& mgr, const Task& task, const std::string& reg_id) {
  const std::string& tx = task.transaction_id;
  auto response = SendWebPost(mgr, task, "/tfr_wpagentuninstallpid.asp",
                              CreateWebPostAgentUninstallPIDBody(mgr, reg_id));
  if (!response.ok()) return response.err();
  const HttpResponse& answer = *response.value();
  mgr.log().Debug(tx, "Response content: %s", answer.QuotedBody());
  return CheckUninstallAnswer(answer);
}

Error DeleteRegIDWithWebPost(OstrelManager& mgr, const Task& task) {
  const std::string& tx = task.transaction_id;
  const std::string source = ExistingTemporaryCopy(mgr);
  if (source.empty()) {
    constexpr char kNoFiles[] = "cannot retrieve regid details as legacy files not found";
    mgr.log().Error(tx, "ErrFailedToProcess", kNoFiles);
    return Error::New(kNoFiles);
  }
  auto ids = ReadLegacyRegIDs(mgr.env(), source);
  if (!ids.ok()) {
    mgr.log().Error(tx, "ErrFailedToProcess", "failed to read reg id. err: %v", ids.err());
    return Errorf("failed to get regid details %v", ids.err());
  }
  std::string reg_id = ids.value().DCRegID;
  // The working copy is emptied first: after a cut between the two, the ID is in the backup.
  if (reg_id.empty() && source == mgr.WorkingCopy() && mgr.env().Present(mgr.Backup())) {
    auto backup = ReadLegacyRegIDs(mgr.env(), mgr.Backup());
    if (backup.ok()) reg_id = backup.value().DCRegID;
  }
  // The ID is marked uninstalled and emptied: no regeneration is left to finish.
  if (Error err = ForgetRegeneration(mgr, tx)) return err;
  if (Error err = CallDeleteRegIDWebPost(mgr, task, reg_id)) {
    mgr.log().Error(tx, "ErrFailedToProcess", "failed to call webpost err %v", err);
    return err;
  }
  if (mgr.env().Present(mgr.WorkingCopy())) {
    if (Error err = UpdateLegacyDCRegID(mgr.env(), mgr.WorkingCopy(), "")) {
      mgr.log().Error(tx, "ErrProcessingFile", "failed to update %s: %v", mgr.WorkingCopy(), err);
      return err;
    }
  }
  // A backup that does not exist has no ID to empty.
  if (mgr.env().Missing(mgr.Backup())) return Error();
  if (Error err = UpdateLegacyDCRegID(mgr.env(), mgr.Backup(), "")) {
    mgr.log().Error(tx, "ErrProcessingFile", "failed to update %s: %v", mgr.Backup(), err);
    return err;
  }
  return Error();
}

Error UpdateShellFile(OstrelManager& mgr, const std::string& tx, const std::string& script) {
  mgr.log().Info(tx, "Checking %s for content to remove", script);
  auto content = mgr.env().ReadFile(script);
  if (!content.ok()) {
    mgr.log().Info(tx, "Error in reading: %v", content.err());
    return content.err();
  }
  bool changed = false;
  const std::string edited = RemoveMarkedLines(content.value(), changed);
  if (!changed) {
    mgr.log().Info(tx, "Content to remove not found in %s. No changes made.", script);
    return Error();
  }
  // The script is not run unedited: it would uninstall the platform agent too.
  if (Error err = mgr.env().WriteFile(script, edited, 0755)) {
    mgr.log().Warn(tx, "Error in writing to file: %s, error: %v", script, err);
    return err;
  }
  mgr.log().Info(tx, "File process completed for %s", script);
  return Error();
}

}  // namespace

Error UninstallOstrel(OstrelManager& mgr, const Task& task) {
  const std::string& tx = task.transaction_id;
  mgr.log().Info(tx, "Starting Ostrel uninstallation process");
  const std::string script = mgr.Paths().uninstall_script;
  const FileState state = mgr.env().StatFile(script);
  if (state == FileState::kMissing) {
    mgr.log().Info(tx,
                   "Uninstallation script not found in legacy agent setup directoy %s. Continuing "
                   "uninstallation with Webpost to mark RegID as uninstalled.",
                   script);
    if (Error err = DeleteRegIDWithWebPost(mgr, task)) {
      mgr.log().Error(tx, "ErrFailedToProcess", "failed to delete RegID via WebPost, error : %v",
                      err);
      return err;
    }
    return Error();
  }
  // A script whose existence cannot be told is neither run nor passed over; one that cannot be
  // read (untrusted, not a regular file, too large) is not edited or run either. The whole path
  // is judged again right before the shell gets it by name.
  Error err;
  if (state == FileState::kUnknown) {
    err = mgr.env().CheckTrusted(script);
    if (!err) err = Errorf("stat %s: cannot tell whether it exists", script);
  }
  if (!err) err = UpdateShellFile(mgr, tx, script);
  if (!err) err = mgr.env().CheckTrusted(script);
  // The script takes the agent and its ID away: no regeneration is left to finish.
  if (!err) err = ForgetRegeneration(mgr, tx);
  if (err) return Errorf("error occurred while uninstalling Ostrel, error: %v", err);
  auto run = mgr.env().RunCommand("/bin/bash", {script}, true);
  if (Error failure = RunFailure(run)) {
    return Errorf("error occurred while uninstalling Ostrel, error: %v", failure);
  }
  mgr.log().Debug(tx, "OstrelUninstall script output: %s", run.value().output);
  if (run.value().dropped_bytes > 0) {
    mgr.log().Warn(tx, "OstrelUninstall script output cut at %d bytes; %d more bytes dropped",
                   kMaxCommandOutput, run.value().dropped_bytes);
  }
  mgr.log().Info(tx, "Ostrel uninstallation completed successfully");
  return Error();
}

Error CheckUninstallAnswer(const HttpResponse& answer) {
  if (answer.status_code != 200) {
    return Errorf("ERROR: Status: %v , Response Body: %s, err %v", answer.status_code,
                  answer.QuotedBody(), Error());
  }
  return Error();
}

}  // namespace pavlet
