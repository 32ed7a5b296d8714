// Uninstalling the legacy agent.
#pragma once

#include "common/error.h"
#include "outbound/http_response.h"
#include "task/task.h"

namespace pavlet {

class OstrelManager;

// Runs the edited uninstall script, or marks the registration ID uninstalled through the
// uninstall web post when the script is missing.
Error UninstallOstrel(OstrelManager& mgr, const Task& task);

// Whether the data centre took the uninstall web post: any status-200 answer.
Error CheckUninstallAnswer(const HttpResponse& answer);

}  // namespace pavlet
