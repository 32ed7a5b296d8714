// Whether a legacy agent installer is running: the plug-in must not touch the legacy agent
// while one is at work.
#pragma once

#include <string>
#include <vector>

namespace pavlet {

// The installer programs whose presence stops the plug-in.
const std::vector<std::string>& InstallerProcessNames();

// True when the short command name of a running process of root or of the plug-in's own user
// (its real user) contains one of `names`, compared without regard to letter case. Processes are
// read in one pass over the process folder, stopping at the first hit; a process folder that cannot
// be listed gives false. Processes without an executable (kernel threads, ended processes not yet
// collected) are not programs and are passed over. `proc_root` exists for tests.
bool IsProcessRunningByName(const std::vector<std::string>& names, const char* proc_root = "/proc");

}  // namespace pavlet
