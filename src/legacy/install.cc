// The installation path: preparing the INI file before the registration web post.
#include "legacy/install.h"

#include "common/format.h"
#include "common/secret.h"
#include "common/strings.h"
#include "legacy/ini_access.h"
#include "legacy/ini_for_token.h"
#include "legacy/manager.h"
#include "legacy/regenerate.h"
#include "legacy/register_webpost.h"

namespace pavlet {
namespace {

// Copies the backup to OstrelMobile.ini in the restore folder, which is configured apart from the
// folder of WorkingCopy(). Only a failed copy makes the call fail.
Error RestoreLegacyConfigFileFromBackup(OstrelManager& mgr, const std::string& tx) {
  const std::string dir = mgr.Paths().restore_folder;
  // Entering the folder lasts for the rest of the process: a later generated file goes there.
  auto entered = mgr.env().ChangeDirectory(dir);
  if (entered.err()) {
    // Not being able to enter the folder does not stop the restore, because the copy names its
    // target folder itself. The manager then keeps its earlier working folder for generated files.
    mgr.log().Error(tx, Sprintf("unable to change directory to %s", dir), "error: %v",
                    entered.err());
  } else {
    mgr.SetWorkingFolder(entered);
  }
  if (Error err = mgr.env().CopyFile(mgr.Backup(), JoinPath(dir, kLegacyIniName))) {
    return Errorf("failed to create %s with error : %v", kLegacyIniName, err);
  }
  return Error();
}

Error GenerateLegacyConfigFile(OstrelManager& mgr, const Task& task, const std::string& agent_type,
                               std::string_view token) {
  const std::string& tx = task.transaction_id;
  const Result<std::string>& cwd = mgr.parts().working_folder;
  // Checked before the token is used, so without a folder to write to the token service is not
  // asked.
  if (!cwd.ok()) {
    return Errorf("failed to obtain current working directory with err: %v", cwd.err());
  }
  mgr.log().Debug(tx, "current working directory %v", cwd.value());
  auto text = LegacyIniForToken(*mgr.parts().tokens, mgr.config(), task, agent_type, token);
  // Failures to build the text and to write the file meet in `err`, so both get the same outer
  // message at the end.
  Error err = text.err();
  const std::string path = JoinPath(cwd.value(), kLegacyIniName);
  if (!err) {
    WipeAtScopeEnd wipe_text(text.value());  // it may hold the proxy password
    // The file mode is derived from the very text about to be written, parsed back as INI.
    const unsigned mode = LegacyIniMode(IniFile::Parse(text.value()));
    if (Error written = mgr.env().WriteFile(path, text.value(), mode)) {
      err = Errorf("Error creating %s , err : %v", path, written);
    }
  }
  if (err) return Errorf("failed to create %s with error %v", kLegacyIniName, err);
  return Error();
}
}  // namespace

// A working copy that is present is used as it stands. Without one, a file is generated only if
// there is a token and no backup; in the other cases the backup is restored, even when a token was
// given. Both presence checks are made before anything is written.
Error InstallOstrel(OstrelManager& mgr, const Task& task, std::string_view token) {
  const std::string& tx = task.transaction_id;
  const bool working_present = !mgr.env().Missing(mgr.WorkingCopy());
  const bool backup_present = !mgr.env().Missing(mgr.Backup());
  Error prepared;
  if (!token.empty() && !working_present && !backup_present) {
    mgr.log().Info(
        tx, "Token is present, but both the legacy config ini files missing. Generating %s file",
        kLegacyIniName);
    prepared = GenerateLegacyConfigFile(mgr, task, "RUVO", token);
  } else if (!working_present) {
    mgr.log().Info(tx,
                   "Token not present and %s not found. Attempting to restore using %s if present",
                   kLegacyIniName, kLegacyBackupName);
    prepared = RestoreLegacyConfigFileFromBackup(mgr, tx);
  }
  // Preparation has to succeed before the regeneration is forgotten and the web post sent, so a
  // failure here leaves both undone.
  if (prepared) return prepared;
  // The new registration replaces whatever a regeneration cut short was heading for.
  if (Error err = ForgetRegeneration(mgr, tx)) return err;

  auto reg_id = GenerateRegIDWithWebPost(mgr, task);
  if (!reg_id.ok()) {
    const std::string text =
        Sprintf("failed to generate RegID via webpost with err: %v", reg_id.err());
    // This failure is logged as well as returned, with the same text; the errors returned above
    // get no log entry from this function.
    mgr.log().Error(tx, "", "%s", text);
    return Error::New(text);
  }
  mgr.log().Info(tx, "Generated RegID via webpost. RegID: %s", reg_id.value());
  return Error();
}

}  // namespace pavlet
