// Installing the legacy agent: its INI file prepared, then its registration with the data centre.
#pragma once

#include <string_view>

#include "common/error.h"
#include "task/task.h"

namespace pavlet {

class OstrelManager;

// Prepares the INI file (restored from the backup or generated for `token`) and registers.
Error InstallOstrel(OstrelManager& mgr, const Task& task, std::string_view token);

}  // namespace pavlet
