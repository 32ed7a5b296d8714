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

// A regeneration under way: the DC registration ID it started from, and the identity of the
// machine that began it (SystemInfo::Identity; empty in a record written before it was kept). A
// disk image taken meanwhile carries the record to its clones, which must not take it for theirs.
struct Regeneration {
  std::uint64_t from_id = 0;
  std::string machine;
  bool operator==(const Regeneration&) const = default;
};

// The regeneration under way; none when no regeneration is under way (the file is missing or
// says so). A file that cannot be read or decoded fails.
Result<std::optional<Regeneration>> ReadRegeneration(Env& env, const std::string& path);

// Records `regeneration` as under way, or, with none, the regeneration as finished; the file is
// replaced atomically (mode 0644 for a new file).
Error WriteRegeneration(Env& env, const std::string& path,
                        const std::optional<Regeneration>& regeneration);

}  // namespace pavlet
