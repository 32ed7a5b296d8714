// Whether a legacy agent installer is running: the plug-in must not touch the legacy agent
// while one is at work.
#pragma once

#include <string>
#include <vector>

namespace pavlet {

// The installer programs whose presence stops the plug-in.
const std::vector<std::string>& InstallerProcessNames();

// True when a running process of root or of the plug-in's own user (its real user) runs an
// installer: its executable is a file of root's whose name contains one of `names`, compared
// without regard to letter case, and whose path passes the trust check (common/trust.h) to the
// very file the process runs. A process's own name says nothing: anyone can start a program
// under an installer's name through a link. Processes are read in one pass over the process
// folder, stopping at the first hit; a process folder that cannot be listed gives false, and so
// does a process whose executable cannot be read (kernel threads, ended processes not yet
// collected, a deleted or replaced file). `proc_root` exists for tests.
bool IsProcessRunningByName(const std::vector<std::string>& names, const char* proc_root = "/proc");

}  // namespace pavlet
