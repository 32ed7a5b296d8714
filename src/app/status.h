// The operator's status command ("pavlet-plugin --status [--json] [configuration file]"): the
// machine's state as the plug-in sees it, in one report. Read-only: it takes no lock, writes no
// log and no file, reads no request, and starts no program but "systemctl is-active" for the
// legacy units.
#pragma once

#include <ostream>
#include <string>

#include "common/json_fwd.h"
#include "config/plugin_config.h"
#include "env/env.h"

namespace pavlet::app {

// Where the report looks; tests point them elsewhere.
struct StatusPlaces {
  std::string last_task;
  std::string move_site;
  std::string lock;
  std::string proc_locks = "/proc/locks";
  std::string regeneration;
};
// The machine's own places.
StatusPlaces MachineStatusPlaces();

// The report, with exactly the keys "installed", "registrationIds", "consistent", "units",
// "move", "lock", "lastTask", "configuration" and "attention" (README, "Command line"). Everything
// but the kernel's list of locks is read through `env`; what tasks cut short left is the manager's
// reading (Pending, legacy/pending.h).
Json GatherStatus(const PluginConfig& config, Env& env, const StatusPlaces& places);

// The report as aligned lines for a person, the attention items last.
std::string FormatStatus(const Json& status);

// The command: reads the configuration at `config_path` (its reason on `out` and status 1 when
// that fails), writes the report (JSON when `json` is set) and returns 0 when nothing needs
// attention, else 2.
int RunStatus(const std::string& config_path, bool json, std::ostream& out);

}  // namespace pavlet::app
