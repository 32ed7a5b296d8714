// The legacy agent manager: the one object through which the route handlers act on the legacy
// agent. It holds what every operation needs (the log, the configuration, the environment through
// which every outside effect goes, the data centre's client, the token service) and the move
// record as loaded. The operations take it first and are grouped by concern, each group with its
// header:
//   legacy/ini_copies.h        the INI copies and the registration ID they hold
//   legacy/install.h           preparing the INI file and registering
//   legacy/register_webpost.h  the data centre's web posts
//   legacy/uninstall.h         the uninstall script, or the uninstall web post
//   legacy/move_site.h         moving the machine to another site
//   legacy/regenerate.h        a new registration ID for a cloned machine
//   legacy/pending.h           what a task cut short left, and finishing it
// so that a change to one concern recompiles only its users.
#pragma once

#include <memory>
#include <string>

#include "common/error.h"
#include "config/plugin_config.h"
#include "env/env.h"
#include "legacy/legacy_paths.h"
#include "legacy/move_record.h"
#include "legacy/regenerate_record.h"
#include "logger/logger.h"
#include "outbound/communication.h"
#include "outbound/token_service.h"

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

  logger::Log& log() { return *parts_.log; }
  const PluginConfig& config() const { return *parts_.config; }
  Env& env() { return *parts_.env; }
  const ManagerParts& parts() const { return parts_; }
  // A restore from the backup entered another folder: a generated INI file is written there.
  void SetWorkingFolder(Result<std::string> folder) { parts_.working_folder = std::move(folder); }

  LegacyPaths Paths() const { return LegacyPathsOf(config()); }
  std::string WorkingCopy() const { return Paths().working_copy; }
  std::string Backup() const { return Paths().backup; }
  std::string InstalledCopy() const { return Paths().installed_copy; }

  // The move record, loaded from the move-site file when none is loaded yet (the read logged as
  // a configuration file's is); the read's error when the file is missing or unreadable, and
  // then the next call reads again.
  Result<std::shared_ptr<MoveSiteConfig>> LoadMoveSite();
  // Sets the move record to `site` and `initiated` and writes it. A move whose file is missing or
  // unreadable starts from an idle record and writes the file; a record that cannot be written
  // stays changed in memory, and the failure is logged and returned.
  Error UpdateMoveStatusFile(const std::string& tx, const std::string& site, bool initiated);

 private:
  ManagerParts parts_;
  std::shared_ptr<MoveSiteConfig> move_site_config_;
};

}  // namespace pavlet
