// A new registration ID for a cloned machine.
#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"
#include "task/task.h"

namespace pavlet {

class OstrelManager;

// Gives a cloned machine a new registration ID under the task's identity: through the installed
// legacy agent's help-desk tool, with its units stopped and started again, or, when no installed
// copy exists, through the registration web post. The new ID is then in the INI copies that
// CurrentDCRegID reads.
Error RegenerateRegID(OstrelManager& mgr, const Task& task);
// A regeneration from `current_id`, recorded (with this machine's identity) once its checks
// passed and just before its first change: a regeneration its checks refuse leaves no record,
// and a record that cannot be written stops it before any change.
Error StartRegeneration(OstrelManager& mgr, const Task& task, std::uint64_t current_id);
// What is left of a regeneration whose new ID is already there: the installed agent's units
// enabled and started again (nothing when no installed copy exists).
Error FinishRegeneration(OstrelManager& mgr, const std::string& tx);
// Clears the regeneration record after the last change.
Error ClearRegeneration(OstrelManager& mgr, const std::string& tx);
// Clears a regeneration record under way (this machine's or another's) before a new registration
// or an emptied ID: the record would otherwise make a later regenerate request finish a
// regeneration that no longer describes the machine. No record, or one that cannot be read (it
// keeps failing regenerate requests), is left as it is.
Error ForgetRegeneration(OstrelManager& mgr, const std::string& tx);

}  // namespace pavlet
