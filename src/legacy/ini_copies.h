// The legacy agent's INI copies: the installed one, and the working copy and backup the plug-in
// keeps in the temporary folder (legacy/legacy_paths.h).
#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"
#include "env/env.h"
#include "legacy/legacy_paths.h"
#include "task/task.h"

namespace pavlet {

class OstrelManager;

// The working copy when its status can be queried, else the backup, else "".
std::string ExistingTemporaryCopy(OstrelManager& mgr);
// Makes sure the working copy and the backup both exist, copying one onto the other.
Error EnsureWorkingCopyAndBackup(OstrelManager& mgr);
// The DC registration ID of the installed copy (or, without it, of the backup); 0 with no error
// when neither exists or the ID is empty.
Result<std::uint64_t> CurrentDCRegID(OstrelManager& mgr, const Task& task);

// The registration ID of a store cut short: the working copy's valid DCRegId when the backup is
// there with an empty one (the working copy is written first); 0 otherwise.
std::uint64_t UnstoredRegID(Env& env, const LegacyPaths& paths);

}  // namespace pavlet
