// Reading the plug-in configuration file and reading and writing the move-site file. Each read
// gives a record of its own; the process reads each file once and hands the record on.
#pragma once

#include <memory>
#include <string>

#include "common/error.h"
#include "common/json.h"
#include "config/plugin_config.h"

namespace pavlet {
namespace logger {
class Log;
}

// The move-site file lives in this folder; format it with the file name to get its path.
inline constexpr char kMoveSiteFolderFormat[] = "/opt/Korvane/plugin/pavlet/%s";
inline constexpr char kMoveSiteFileName[] = "pavlet_agent_plugin_move_site.json";

// Configuration files larger than this are refused.
inline constexpr std::size_t kMaxConfigFileBytes = 1 << 20;

// Reads the first JSON value of the file at `path` into a new configuration record and returns
// it. The file must be trusted (common/trust.h); a refusal is the "unsafe path ..." error. Keys
// match exactly, else without regard to letter case; unknown keys are ignored and missing ones keep
// their field's default. Fails, returning no record, when the file cannot be read or a value has
// the wrong JSON type. What it looks for and a failure go to `log`.
Result<std::shared_ptr<PluginConfig>> ReadConfigFromJSON(logger::Log& log, const std::string& path);

// The same for the move-site file.
Result<std::shared_ptr<MoveSiteConfig>> ReadMoveSiteFromJSON(logger::Log& log,
                                                             const std::string& path);

// Sets `record`'s site and flag (when it is not null) and writes it to `path` as indented JSON,
// replacing the file atomically; a null record is written as JSON null. Returns the serializer's
// coded error.
Error UpdateMoveSiteToConfig(std::shared_ptr<MoveSiteConfig> record, const std::string& path,
                             const std::string& site, bool flag);

// The JSON form of the move-site record: "IsMoveSiteInitiated", then "MoveToSite".
Json MoveSiteToJSON(const MoveSiteConfig& record);

// The full path of the move-site file.
std::string MoveSiteFilePath();

// Whether `record` (may be null) names a move that has begun and not yet finished.
bool MoveUnderWay(const MoveSiteConfig* record);

}  // namespace pavlet
