// Moving the machine to another site.
#pragma once

#include <string>

#include "common/error.h"
#include "task/task.h"

namespace pavlet {

class OstrelManager;

// Moves the machine to `site`: records the move as under way in the move-site file (a record that
// cannot be written stops the move before it starts), makes sure the backup INI copy exists,
// uninstalls, installs anew with a fresh registration for the task's identity, and clears the
// record (a record that cannot be cleared fails the move). A failed step returns its error and
// leaves the record under way, so that the next install request runs the move again. A fault that
// escapes a step is caught here: the record is cleared, the fault logged with its call stack, and
// an error naming the fault is returned.
Error MoveAgentToSite(OstrelManager& mgr, const Task& task, const std::string& site);

}  // namespace pavlet
