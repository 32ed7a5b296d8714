// The setting of one end-to-end run of the built plug-in, in a temporary folder:
//   korvane/temp  the platform's temporary location (INI working copy and backup) and the
//                 plug-in's working folder, as the agent starts it
//   korvane/tmp   where an INI file is restored from its backup
//   ostrel        the legacy agent's installation folder (installed INI copy, uninstall script)
//   plugin        configuration and log file
//   standin       the stand-in's record and output
//   key.hex       the registration token key
#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "fakes/temp_dir.h"
#include "handler/last_task.h"
#include "handler/task_lock.h"
#include "harness/plugin_run.h"

namespace pavlet {

// The built program's fixed state files (in the private mount of the end-to-end tests).
inline std::string LastTaskPath() { return StateFilePath(kLastTaskName); }
inline std::string TaskLockPath() { return StateFilePath(kTaskLockName); }

struct Sandbox {
  static constexpr char kInstallRoute[] = "/pavlet/installOstrel";
  static constexpr char kUninstallRoute[] = "/pavlet/uninstallOstrel";
  static constexpr char kMoveRoute[] = "/pavlet/moveAgent";
  // Web post and update addresses of the environment, written into a generated INI file only.
  static constexpr char kSecondaryWebPostPROD[] = "https://dc-secondary.invalid/prod";
  static constexpr char kUpdatePROD[] = "https://updates.invalid/prod";

  Sandbox();

  std::string TempLocation() const { return dir.Path("korvane/temp"); }
  std::string Working() const { return dir.Path("korvane/temp/OstrelMobile.ini"); }
  std::string Backup() const { return dir.Path("korvane/temp/OstrelMobile.ini.backup"); }
  std::string Installed() const { return dir.Path("ostrel/OstrelMobile.ini"); }
  std::string Script() const { return dir.Path("ostrel/OstrelUninstall.sh"); }
  std::string KeyFile() const { return dir.Path("key.hex"); }
  std::string StandInDir() const { return dir.Path("standin"); }

  // The configuration: the five routes, debug logging, the folders above and the two web post
  // addresses of the registration and uninstall posts.
  std::string Config(const std::string& primary, const std::string& secondary) const;
  // Runs the plug-in (`program`, the built one by default) with `config` and `request` in the
  // temporary location.
  PluginRun Run(const std::string& config, const std::string& request,
                const std::string& program = PAVLET_PLUGIN_EXE) const;

  TempDir dir;
};

// A request for `path` with `headers` ("Name: value" each), in CRLF lines, and `body`.
std::string HttpRequest(const std::string& path, const std::vector<std::string>& headers,
                        const std::string& body = "");

// The exact response that carries a status notification, with "TIMESTAMP" as the value of
// "agentTimestampUTC".
std::string NotificationResponse(const std::string& tx, const std::string& action,
                                 const std::string& status, const std::string& description,
                                 const std::string& legacy_reg_id = "");

// `response` with the value of "agentTimestampUTC" replaced by "TIMESTAMP", when that value is
// a UTC time in RFC 3339 form (otherwise unchanged, so that the comparison shows it).
std::string NormaliseTimestamp(const std::string& response);

// `text` cut at every line feed; a final line feed gives a last, empty line.
std::vector<std::string> SplitLines(const std::string& text);

// Writes `content` into `path`, replacing the file.
void WriteFileText(const std::string& path, const std::string& content);
// The same with mode 0600, as a key file must have.
void WritePrivateFileText(const std::string& path, const std::string& content);

// Reads a file whole; empty when it cannot be read.
std::string FileText(const std::string& path);

// "route|actionStatus|legacyRegID|transactionId" of the last-task record the plug-in kept in the
// (private) /opt; "" when there is none.
std::string LastTaskSummary();

// The move record's text as the plug-in writes it.
std::string MoveRecordText(bool initiated, const std::string& site);

// `site` as the move request's task input: base64 of {"dest_site_id": site}.
std::string TaskInput(const std::string& site);

// Names in `folder` that show an unfinished atomic replacement; none when it does not exist.
std::vector<std::string> TempFiles(const std::string& folder);

}  // namespace pavlet
