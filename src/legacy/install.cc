// The installation path: the installation check, the two temporary INI copies, and preparing
// the INI file before the registration web post.
#include <limits>

#include "common/format.h"
#include "common/secret.h"
#include "common/strings.h"
#include "legacy/ini_access.h"
#include "legacy/ini_for_token.h"
#include "legacy/manager.h"

namespace pavlet {

std::string OstrelManager::ExistingTemporaryCopy() {
  if (env().Present(WorkingCopy())) return WorkingCopy();
  if (env().Present(Backup())) return Backup();
  return {};
}

Error OstrelManager::EnsureWorkingCopyAndBackup() {
  if (env().Missing(WorkingCopy()) && env().Missing(Backup())) {
    return Errorf("no OstrelMobile found in installation dir %s",
                  config().KorvaneTempLocationLinuxDarwin);
  }
  if (env().Missing(Backup())) {
    if (Error err = env().CopyFile(WorkingCopy(), Backup())) {
      return Errorf("failed to create backup file VemraMobile with error : %v", err);
    }
  }
  if (env().Missing(WorkingCopy())) {
    if (Error err = env().CopyFile(Backup(), WorkingCopy())) {
      return Errorf("failed to create file VemraMobile with error : %v", err);
    }
  }
  return Error();
}

Result<std::uint64_t> OstrelManager::CurrentDCRegID(const Task& task) {
  const std::string& tx = task.transaction_id;
  std::string path = InstalledCopy();
  log().Info(tx, "Checking for %s at location : %s", kLegacyIniName, path);
  if (env().Missing(path)) {
    path = Backup();
    log().Debug(tx, "%s not found! Checking for %s at location : %s", kLegacyIniName,
                kLegacyBackupName, path);
    if (env().Missing(path)) {
      log().Error(tx, "ErrFailedToProcess", "%s not found at location : %s", kLegacyBackupName,
                  path);
      return 0;
    }
  }
  auto ids = ReadLegacyRegIDs(env(), path);
  if (!ids.ok()) {
    return Errorf("Ostrel installation found but failed to read %s. Error:%+v", path, ids.err());
  }
  if (ids.value().DCRegID.empty()) return 0;
  const std::optional<std::uint64_t> id = ParseUint64(ids.value().DCRegID);
  if (id && *id != 0) return *id;
  return Errorf("Invalid DcRegId %s", ids.value().DCRegID);
}

Error OstrelManager::RestoreLegacyConfigFileFromBackup(const std::string& tx) {
  const std::string dir = Paths().restore_folder;
  // Entering the folder lasts for the rest of the process: a later generated file goes there.
  auto entered = env().ChangeDirectory(dir);
  if (entered.err()) {
    log().Error(tx, Sprintf("unable to change directory to %s", dir), "error: %v", entered.err());
  } else {
    parts_.working_folder = entered;
  }
  if (Error err = env().CopyFile(Backup(), JoinPath(dir, kLegacyIniName))) {
    return Errorf("failed to create %s with error : %v", kLegacyIniName, err);
  }
  return Error();
}

Error OstrelManager::GenerateLegacyConfigFile(const Task& task, const std::string& agent_type,
                                              std::string_view token) {
  const std::string& tx = task.transaction_id;
  const Result<std::string>& cwd = parts_.working_folder;
  if (!cwd.ok()) {
    return Errorf("failed to obtain current working directory with err: %v", cwd.err());
  }
  log().Debug(tx, "current working directory %v", cwd.value());
  auto text = LegacyIniForToken(*parts_.tokens, config(), task, agent_type, token);
  Error err = text.err();
  const std::string path = JoinPath(cwd.value(), kLegacyIniName);
  if (!err) {
    WipeAtScopeEnd wipe_text(text.value());  // it may hold the proxy password
    const unsigned mode = LegacyIniMode(IniFile::Parse(text.value()));
    if (Error written = env().WriteFile(path, text.value(), mode)) {
      err = Errorf("Error creating %s , err : %v", path, written);
    }
  }
  if (err) return Errorf("failed to create %s with error %v", kLegacyIniName, err);
  return Error();
}

Error OstrelManager::InstallOstrel(const Task& task, std::string_view token) {
  const std::string& tx = task.transaction_id;
  const bool working_present = !env().Missing(WorkingCopy());
  const bool backup_present = !env().Missing(Backup());
  Error prepared;
  if (!token.empty() && !working_present && !backup_present) {
    log().Info(tx,
               "Token is present, but both the legacy config ini files missing. Generating %s file",
               kLegacyIniName);
    prepared = GenerateLegacyConfigFile(task, "RUVO", token);
  } else if (!working_present) {
    log().Info(tx, "Token not present and %s not found. Attempting to restore using %s if present",
               kLegacyIniName, kLegacyBackupName);
    prepared = RestoreLegacyConfigFileFromBackup(tx);
  }
  if (prepared) return prepared;

  auto reg_id = GenerateRegIDWithWebPost(task);
  if (!reg_id.ok()) {
    const std::string text =
        Sprintf("failed to generate RegID via webpost with err: %v", reg_id.err());
    log().Error(tx, "", "%s", text);
    return Error::New(text);
  }
  log().Info(tx, "Generated RegID via webpost. RegID: %s", reg_id.value());
  return Error();
}

}  // namespace pavlet
