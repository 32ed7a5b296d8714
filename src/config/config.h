// Reading the plug-in configuration file, and the way every JSON record file is read and logged.
// Each read gives a record of its own; the process reads each file once and hands the record on.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json_fwd.h"
#include "config/plugin_config.h"

namespace pavlet {
namespace logger {
class Log;
}

// The plug-in's own folder on every machine: the task lock, the move record and the last-task
// record live here.
inline constexpr char kStateFolder[] = "/opt/Korvane/plugin/pavlet";
// The path of the file `name` in kStateFolder.
std::string StateFilePath(std::string_view name);

// Configuration files larger than this are refused.
inline constexpr std::size_t kMaxConfigFileBytes = 1 << 20;

// Reads the first JSON value of the file at `path` into a new configuration record and returns
// it. The file must be trusted (common/trust.h); a refusal is the "unsafe path ..." error. Keys
// match exactly, else without regard to letter case; unknown keys are ignored and missing ones keep
// their field's default. Fails, returning no record, when the file cannot be read or a value has
// the wrong JSON type. What it looks for and a failure go to `log`. The members of "pluginPath"
// read are those named in `route_keys` (the route table's keys: the one place they are spelled).
Result<std::shared_ptr<PluginConfig>> ReadConfigFromJSON(
    logger::Log& log, const std::string& path, std::span<const std::string_view> route_keys);

// Decodes a JSON record file as the configuration is decoded: `content` is what reading `path`
// gave, its first JSON value goes to `decode`. Logs the look for the file at debug level, a
// failure (of the read, the parse or `decode`, which is returned) as "Unable-To-Parse-Data" and
// a success at debug level.
Error DecodeRecordFile(logger::Log& log, const std::string& path,
                       const Result<std::string>& content,
                       const std::function<Error(const Json&)>& decode);

}  // namespace pavlet
