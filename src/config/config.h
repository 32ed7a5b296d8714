// Reading the plug-in configuration file and reading and writing the move-site file. Each file
// fills one process-wide record that lives until the process ends.
#pragma once

#include <memory>
#include <string>

#include "common/error.h"
#include "common/json.h"
#include "config/plugin_config.h"

namespace pavlet {

// The move-site file lives in this folder; format it with the file name to get its path.
inline constexpr char kMoveSiteFolderFormat[] = "/opt/Korvane/plugin/pavlet/%s";
inline constexpr char kMoveSiteFileName[] = "pavlet_agent_plugin_move_site.json";

// The process-wide records; null until the first successful read.
std::shared_ptr<PluginConfig> CurrentConfig();
std::shared_ptr<MoveSiteConfig> CurrentMoveSite();
// Forgets both process-wide records, so that a test starts from a process that read nothing.
void ResetRecordsForTesting();

// Reads the first JSON value of the file at `path` into the process-wide configuration, creating
// it on the first success, and returns it. Keys match exactly, else without regard to letter
// case; unknown keys are ignored and missing ones leave their field unchanged. Fails, returning
// no record, when the file cannot be read or a value has the wrong JSON type; the process-wide
// record is then left as it was. A record that already exists is updated in place, so every
// holder of it sees the new values.
Result<std::shared_ptr<PluginConfig>> ReadConfigFromJSON(const std::string& path);

// The same for the move-site file and the process-wide move-site record.
Result<std::shared_ptr<MoveSiteConfig>> ReadMoveSiteFromJSON(const std::string& path);

// Sets `record`'s site and flag (when it is not null) and writes it to `path` as indented JSON,
// replacing the file atomically; a null record is written as JSON null. Returns the serializer's
// coded error.
Error UpdateMoveSiteToConfig(std::shared_ptr<MoveSiteConfig> record, const std::string& path,
                             const std::string& site, bool flag);

// The JSON form of the move-site record: "IsMoveSiteInitiated", then "MoveToSite".
Json MoveSiteToJSON(const MoveSiteConfig& record);

// The full path of the move-site file.
std::string MoveSiteFilePath();

// The process-wide move-site record, created idle (not initiated, no site) when none is loaded:
// a move whose file is missing or unreadable starts from it and writes the file anew.
std::shared_ptr<MoveSiteConfig> CurrentOrIdleMoveSite();

// Whether `record` (may be null) names a move that has begun and not yet finished.
bool MoveUnderWay(const MoveSiteConfig* record);

}  // namespace pavlet
