// The regeneration record: a regeneration of the registration ID has begun and from which ID.
// The regeneration empties the ID before the new one arrives, so without the record a retry
// after a cut would find no ID and refuse ("no need to regenerate"). It is written before the
// first change and cleared after the last, through the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"
#include "env/env.h"

namespace pavlet {

// The record's file name in the state folder.
inline constexpr char kRegenerationFileName[] = "pavlet_agent_plugin_regenerate.json";

// The full path of the record's file.
std::string RegenerationFilePath();

// The DC registration ID the regeneration under way started from; none when no regeneration is
// under way (the file is missing or says so). A file that cannot be read or decoded fails.
Result<std::optional<std::uint64_t>> ReadRegeneration(Env& env, const std::string& path);

// Records a regeneration from `from_id` as under way, or, with none, as finished; the file is
// replaced atomically (mode 0644 for a new file).
Error WriteRegeneration(Env& env, const std::string& path, std::optional<std::uint64_t> from_id);

}  // namespace pavlet
