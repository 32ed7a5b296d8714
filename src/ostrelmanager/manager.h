// The legacy agent manager: the one object through which the route handlers act on the legacy
// agent (its INI copies, its registration with the legacy data centre, its uninstall script).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "communication/communication.h"
#include "config/config.h"
#include "config/plugin_config.h"
#include "legacy/config_manager.h"
#include "logger/logger.h"
#include "ostrelmanager/effects.h"

namespace pavlet {

inline constexpr char kLegacyIniName[] = "OstrelMobile.ini";
inline constexpr char kLegacyBackupName[] = "OstrelMobile.ini.backup";

class OstrelManager {
 public:
  virtual ~OstrelManager() = default;

  // Makes sure the working copy and the backup both exist, copying one onto the other.
  virtual Error EnsureWorkingCopyAndBackup() = 0;
  // The DC registration ID of the installed copy (or, without it, of the backup); 0 with no
  // error when neither exists or the ID is empty.
  virtual Result<std::uint64_t> CurrentDCRegID(const std::string& tx) = 0;
  // Registers through the web post and stores the returned ID in the temporary INI copies.
  virtual Result<std::string> GenerateRegIDWithWebPost(const std::string& tx,
                                                       const std::string& identity,
                                                       const ProxySetting* proxy) = 0;
  // Prepares the INI file (restored from the backup or generated for `token`) and registers.
  virtual Error InstallOstrel(const std::string& tx, const std::string& token,
                              const std::string& identity, const ProxySetting* proxy) = 0;
  // Runs the edited uninstall script, or marks the registration ID uninstalled through the
  // uninstall web post when the script is missing.
  virtual Error UninstallOstrel(const std::string& tx, const ProxySetting* proxy) = 0;

  // Moves the machine to `site`: records the move as under way in the move-site file, makes
  // sure the backup INI copy exists, uninstalls, installs anew with a fresh registration for
  // `identity`, and clears the record. A failed step returns its error and leaves the record
  // under way, so that the next install request runs the move again. A fault that escapes a
  // step is caught here: the record is cleared, the fault logged with its call stack, and an
  // error naming the fault is returned.
  virtual Error MoveAgentToSite(const std::string& tx, const std::string& identity,
                                const std::string& site, const ProxySetting* proxy) = 0;
  // The manager's move record, loaded from the move-site file when none is loaded yet; null
  // when the file is missing or unreadable.
  virtual std::shared_ptr<MoveSiteConfig> LoadMoveSite() = 0;

  // Gives a cloned machine a new registration ID under `identity`: through the installed legacy
  // agent's help-desk tool, with its units stopped and started again, or, when no installed
  // copy exists, through the registration web post. The new ID is then in the INI copies that
  // CurrentDCRegID reads.
  virtual Error RegenerateRegID(const std::string& tx, const std::string& identity,
                                const ProxySetting* proxy) = 0;
};

struct ManagerParts {
  std::shared_ptr<logger::Log> log;
  // Read at each call: the dispatcher sets the request's environment on it before a route runs.
  std::shared_ptr<const PluginConfig> config;
  std::shared_ptr<MoveSiteConfig> move_site_config;
  std::shared_ptr<ConfigManager> ini_generator;
  std::shared_ptr<Communication> communication;
  ManagerEffects effects;
  // Where the move record is kept; tests point it into a folder of their own.
  std::string move_site_file = MoveSiteFilePath();
  // The process's working folder when it started, or why it could not be had: a generated INI
  // file is written there until a restore from the backup enters another folder.
  Result<std::string> working_folder{{}, Error::New("no working folder given")};
};

std::shared_ptr<OstrelManager> NewOstrelManager(ManagerParts parts);

}  // namespace pavlet
