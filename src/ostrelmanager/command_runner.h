// Runs outside programs for the manager (systemctl, the help-desk tool, /bin/bash with the
// uninstall script). Nothing a child writes can reach the plug-in's standard output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "ostrelmanager/env.h"

namespace pavlet {

// How long a stopped process group gets to end after SIGTERM before SIGKILL follows.
inline constexpr int kCommandKillGraceSeconds = 5;

// Starts `program` (looked up in the absolute entries of PATH when it has no "/") with `args` in
// a process group of its own, standard input from /dev/null, standard output captured when
// `capture` is set (else /dev/null; at most kMaxCommandOutput bytes are kept, the rest is read
// and counted), standard error to /dev/null, no other descriptor, and waits for it. The program
// file must be trusted (common/trust.h): else the "unsafe path ..." error and nothing runs.
// Processes it leaves running in the background are neither waited for nor stopped. With
// `timeout_seconds` above 0, a program still running after that long has its whole process group
// sent SIGTERM, and SIGKILL kCommandKillGraceSeconds later when any member is left. Errors: "exit
// status N", "signal: NAME", "timed out after N s", or the reason it could not start
// ("fork/exec PROGRAM: no such file or directory").
Result<CommandOutput> RunCommand(const std::string& program, const std::vector<std::string>& args,
                                 bool capture, std::int64_t timeout_seconds = 0);

// Whether any process that is not a zombie belongs to process group `group`.
bool ProcessGroupHasLiveMembers(pid_t group);

}  // namespace pavlet
