// The move record: whether a move of the machine to another site is under way, and to which
// site. A move writes it first and clears it last, so the next install request finishes a move
// that was cut short. It is read and written through the environment.
#pragma once

#include <memory>
#include <string>

#include "common/error.h"
#include "common/json_fwd.h"
#include "env/env.h"

namespace pavlet {
namespace logger {
class Log;
}

// The move-site file's name in the state folder.
inline constexpr char kMoveSiteFileName[] = "pavlet_agent_plugin_move_site.json";

struct MoveSiteConfig {
  bool IsMoveSiteInitiated = false;
  std::string MoveToSite;
};

// The full path of the move-site file.
std::string MoveSiteFilePath();

// Whether `record` (may be null) names a move that has begun and not yet finished.
bool MoveUnderWay(const MoveSiteConfig* record);

// The JSON form of the record: "IsMoveSiteInitiated", then "MoveToSite".
Json MoveSiteToJSON(const MoveSiteConfig& record);

// Reads the record at `path` through `env` (a state file: see Env::ReadFile) and logs the read as
// the configuration's is logged; JSON null is an idle record. Fails, returning no record, when
// the file cannot be read or a value has the wrong JSON type.
Result<std::shared_ptr<MoveSiteConfig>> ReadMoveSite(Env& env, logger::Log& log,
                                                     const std::string& path);

// Writes `record` to `path` through `env` as indented JSON, replacing the file atomically (mode
// 0644 for a new file). A failure is the coded error "ErrJSONFileCreateError".
Error WriteMoveSite(Env& env, const std::string& path, const MoveSiteConfig& record);

}  // namespace pavlet
