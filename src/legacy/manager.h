// The legacy agent manager: the one object through which the route handlers act on the legacy
// agent (its INI copies, its registration with the legacy data centre, its uninstall script, its
// units). Its operations are spread by concern over install.cc, register_webpost.cc,
// uninstall.cc, move_site.cc, regenerate.cc and services.cc; every outside effect goes through
// its Env.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/error.h"
#include "config/plugin_config.h"
#include "env/env.h"
#include "legacy/legacy_paths.h"
#include "legacy/move_record.h"
#include "legacy/pending.h"
#include "legacy/regenerate_record.h"
#include "logger/logger.h"
#include "outbound/communication.h"
#include "outbound/token_service.h"
#include "task/task.h"

namespace pavlet {

struct ManagerParts {
  std::shared_ptr<logger::Log> log;
  std::shared_ptr<const PluginConfig> config;
  std::shared_ptr<Env> env;
  std::shared_ptr<Communication> communication;
  // The token service, for the partner details of a generated INI file.
  std::shared_ptr<Token> tokens;
  // Where the move record is kept; tests point it into a folder of their own.
  std::string move_site_file = MoveSiteFilePath();
  // Where the regeneration record is kept.
  std::string regeneration_file = RegenerationFilePath();
  // The process's working folder when it started, or why it could not be had: a generated INI
  // file is written there until a restore from the backup enters another folder.
  Result<std::string> working_folder = Error::New("no working folder given");
};

class OstrelManager final {
 public:
  explicit OstrelManager(ManagerParts parts) : parts_(std::move(parts)) {}

  // Makes sure the working copy and the backup both exist, copying one onto the other.
  Error EnsureWorkingCopyAndBackup();
  // The DC registration ID of the installed copy (or, without it, of the backup); 0 with no
  // error when neither exists or the ID is empty.
  Result<std::uint64_t> CurrentDCRegID(const Task& task);
  // Registers the task's identity through the web post and stores the returned ID in the
  // temporary INI copies.
  Result<std::string> GenerateRegIDWithWebPost(const Task& task);
  // Prepares the INI file (restored from the backup or generated for `token`) and registers.
  Error InstallOstrel(const Task& task, std::string_view token);
  // Runs the edited uninstall script, or marks the registration ID uninstalled through the
  // uninstall web post when the script is missing.
  Error UninstallOstrel(const Task& task);

  // Moves the machine to `site`: records the move as under way in the move-site file (a record
  // that cannot be written stops the move before it starts), makes sure the backup INI copy
  // exists, uninstalls, installs anew with a fresh registration for the task's identity, and
  // clears the record (a record that cannot be cleared fails the move). A failed step returns
  // its error and leaves the record under way, so that the next install request runs the move
  // again. A fault that escapes a step is caught here: the record is cleared, the fault logged
  // with its call stack, and an error naming the fault is returned.
  Error MoveAgentToSite(const Task& task, const std::string& site);
  // The manager's move record, loaded from the move-site file when none is loaded yet (the read
  // logged as a configuration file's is); the read's error when the file is missing or
  // unreadable, and then the next call reads again.
  Result<std::shared_ptr<MoveSiteConfig>> LoadMoveSite();

  // Gives a cloned machine a new registration ID under the task's identity: through the installed
  // legacy agent's help-desk tool, with its units stopped and started again, or, when no installed
  // copy exists, through the registration web post. The new ID is then in the INI copies that
  // CurrentDCRegID reads.
  Error RegenerateRegID(const Task& task);
  // A regeneration from `current_id`: recorded first (with this machine's identity: a record
  // that cannot be written stops it before any change), then run.
  Error StartRegeneration(const Task& task, std::uint64_t current_id);
  // Clears the regeneration record after the last change.
  Error ClearRegeneration(const std::string& tx);

  // What tasks cut short left (legacy/pending.h), read through the environment without changing
  // anything; a record that is missing is none.
  PendingWork Pending();
  // The move under way, from LoadMoveSite: none when the record is missing, unreadable or idle.
  std::optional<PendingMove> PendingMoveSite();
  // The regeneration under way on this machine: the ID it started from; none when none is (a
  // record another machine wrote, its disk cloned meanwhile, is set aside with a warning). Fails
  // when the record cannot be read.
  Result<std::optional<std::uint64_t>> PendingRegeneration(const std::string& tx);
  // Runs a move under way again, in whole.
  Error ResumeMove(const Task& task, const PendingMove& move);
  // Finishes a store of a registration ID that was cut short: an ID in the working copy that the
  // backup lacks (UnstoredRegID) is written into the backup. Nothing when there is none.
  Error ResumeStoredID(const std::string& tx);
  // Finishes a regeneration from `from_id` cut short, `current_id` the ID there now: a new ID
  // already there leaves only the installed agent's units to enable and start; otherwise (the
  // ID emptied and gone, or still the old one) the regeneration runs again.
  Error ResumeRegeneration(const Task& task, std::uint64_t from_id, std::uint64_t current_id);

 private:
  // Installation path.
  Error RestoreLegacyConfigFileFromBackup(const std::string& tx);
  Error GenerateLegacyConfigFile(const Task& task, const std::string& agent_type,
                                 std::string_view token);
  Error StoreRegID(const std::string& tx, const std::string& reg_id);

  // Registration web post.
  Result<std::string> CallGenerateRegIDWebPost(const Task& task, const std::string& member,
                                               const std::string& site,
                                               const std::string& agent_type,
                                               const std::string& guid);
  std::string CreateWebPostLinuxRegisterBody(const std::string& member, const std::string& site,
                                             const std::string& agent_type,
                                             const std::string& guid);

  // Uninstall.
  Error UpdateShellFile(const std::string& tx, const std::string& script);
  Error DeleteRegIDWithWebPost(const Task& task);
  Error CallDeleteRegIDWebPost(const Task& task, const std::string& reg_id);
  std::string CreateWebPostAgentUninstallPIDBody(const std::string& reg_id);

  // Move to another site.
  std::optional<PendingMove> MoveOf(const MoveSiteConfig& record, bool with_time);
  Error RunMove(const Task& task, const std::string& site);
  Error UpdateMoveStatusFile(const std::string& tx, const std::string& site, bool initiated);
  void PrepareBackupForMove();
  Error ClearMoveAfterFault(const std::string& tx, const std::string& fault);

  // Registration ID regeneration and the legacy units.
  Error RegenerateRegIDWithWebpost(const Task& task);
  // The refusals of the device list and the help-desk tool that can be known before the units
  // are stopped.
  Error CheckLegacyRegeneration(const std::string& tx);
  Error RegenerateRegIDWithLegacyServices(const std::string& tx, const std::string& identity);
  Error UpdateLegacyConfigsForMigration(const std::string& tx, const std::string& identity,
                                        const std::string& ini_path,
                                        const std::string& device_list_path);
  Error StartLegacyServices(const std::string& tx);
  Error EnableAndStartLegacyServices(const std::string& tx);
  Error InvokeQEXHelpDesk(const std::string& tx);
  Error RecordRegeneration(const std::string& tx, std::uint64_t from_id);
  // What is left of a regeneration whose new ID is already there: the installed agent's units
  // enabled and started again (nothing when no installed copy exists).
  Error FinishRegeneration(const std::string& tx);

  // Posts `body` to `path` (with its query) under the primary web post address, then, only when
  // no answer came back, under the secondary one, through the task's proxy. Fails first when no
  // address is configured; a transport failure is logged.
  Result<std::shared_ptr<HttpResponse>> SendWebPost(const Task& task, const std::string& path,
                                                    const std::string& body);

  LegacyPaths Paths() const { return LegacyPathsOf(config()); }
  std::string WorkingCopy() const { return Paths().working_copy; }
  std::string Backup() const { return Paths().backup; }
  std::string InstalledCopy() const { return Paths().installed_copy; }
  // The working copy when its status can be queried, else the backup, else "".
  std::string ExistingTemporaryCopy();

  logger::Log& log() { return *parts_.log; }
  const PluginConfig& config() const { return *parts_.config; }
  Env& env() { return *parts_.env; }

  ManagerParts parts_;
  std::shared_ptr<MoveSiteConfig> move_site_config_;
};

// The registration ID in the data centre's answer to the registration web post: a status-200
// body of three "|"-separated fields whose last is not empty.
Result<std::string> RegIDFromRegisterAnswer(const HttpResponse& answer);
// Whether the data centre took the uninstall web post: any status-200 answer.
Error CheckUninstallAnswer(const HttpResponse& answer);

// The registration ID of a store cut short: the working copy's valid DCRegId when the backup is
// there with an empty one (the working copy is written first); 0 otherwise.
std::uint64_t UnstoredRegID(Env& env, const LegacyPaths& paths);

}  // namespace pavlet
