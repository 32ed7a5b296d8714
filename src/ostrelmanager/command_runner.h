// Runs outside programs for the manager (systemctl, the help-desk tool, /bin/bash with the
// uninstall script). Nothing a child writes can reach the plug-in's standard output.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "ostrelmanager/effects.h"

namespace pavlet {

// Starts `program` (looked up in PATH when it has no "/") with `args`, standard input from
// /dev/null, standard output captured when `capture` is set (else /dev/null), standard error to
// /dev/null, and waits for it. Errors: "exit status N", "signal: NAME", or the reason it could
// not start ("fork/exec PROGRAM: no such file or directory").
Result<CommandOutput> RunCommand(const std::string& program, const std::vector<std::string>& args,
                                 bool capture);

}  // namespace pavlet
