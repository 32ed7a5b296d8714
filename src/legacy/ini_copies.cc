// The two temporary INI copies beside the installed one, and the registration ID they hold.
#include "legacy/ini_copies.h"

#include "common/format.h"
#include "common/strings.h"
#include "legacy/ini_access.h"
#include "legacy/manager.h"

namespace pavlet {

std::string ExistingTemporaryCopy(OstrelManager& mgr) {
  // The working copy wins when both are present.
  if (mgr.env().Present(mgr.WorkingCopy())) return mgr.WorkingCopy();
  if (mgr.env().Present(mgr.Backup())) return mgr.Backup();
  return {};
}

Error EnsureWorkingCopyAndBackup(OstrelManager& mgr) {
  // Past this check one of the two exists, so whichever copy step runs below has a source.
  if (mgr.env().Missing(mgr.WorkingCopy()) && mgr.env().Missing(mgr.Backup())) {
    return Errorf("no OstrelMobile found in installation dir %s",
                  mgr.config().KorvaneTempLocationLinuxDarwin);
  }
  // When both files exist, neither step runs: they are not compared and may differ.
  if (mgr.env().Missing(mgr.Backup())) {
    if (Error err = mgr.env().CopyFile(mgr.WorkingCopy(), mgr.Backup())) {
      return Errorf("failed to create backup file VemraMobile with error : %v", err);
    }
  }
  if (mgr.env().Missing(mgr.WorkingCopy())) {
    if (Error err = mgr.env().CopyFile(mgr.Backup(), mgr.WorkingCopy())) {
      return Errorf("failed to create file VemraMobile with error : %v", err);
    }
  }
  return Error();
}

Result<std::uint64_t> CurrentDCRegID(OstrelManager& mgr, const Task& task) {
  const std::string& tx = task.transaction_id;
  std::string path = mgr.InstalledCopy();
  mgr.log().Info(tx, "Checking for %s at location : %s", kLegacyIniName, path);
  // The backup stands in only for a missing file. An installed copy that is there but cannot be
  // read is an error below.
  if (mgr.env().Missing(path)) {
    path = mgr.Backup();
    mgr.log().Debug(tx, "%s not found! Checking for %s at location : %s", kLegacyIniName,
                    kLegacyBackupName, path);
    if (mgr.env().Missing(path)) {
      mgr.log().Error(tx, "ErrFailedToProcess", "%s not found at location : %s", kLegacyBackupName,
                      path);
      return 0;
    }
  }
  auto ids = ReadLegacyRegIDs(mgr.env(), path);
  if (!ids.ok()) {
    return Errorf("Ostrel installation found but failed to read %s. Error:%+v", path, ids.err());
  }
  // An empty ID means 0 without an error, whereas a written "0" falls through to the error at the
  // end. "007" parses to 7 and is accepted.
  if (ids.value().DCRegID.empty()) return 0;
  const std::optional<std::uint64_t> id = ParseUint64(ids.value().DCRegID);
  if (id && *id != 0) return *id;
  return Errorf("Invalid DcRegId %s", ids.value().DCRegID);
}

std::uint64_t UnstoredRegID(Env& env, const LegacyPaths& paths) {
  if (!env.Present(paths.working_copy) || !env.Present(paths.backup)) return 0;
  auto working = ReadLegacyRegIDs(env, paths.working_copy);
  auto backup = ReadLegacyRegIDs(env, paths.backup);
  // A filled ID in the backup means nothing is outstanding. Both files also need a RegisterID,
  // since ReadLegacyRegIDs fails without one.
  if (!working.ok() || !backup.ok() || !backup.value().DCRegID.empty()) return 0;
  // With an empty backup ID, "42" in the working copy gives 42, while text that is no number gives
  // 0.
  return ParseUint64(working.value().DCRegID).value_or(0);
}

}  // namespace pavlet
