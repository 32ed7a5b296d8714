// Runs outside programs for the manager (systemctl, the help-desk tool, /bin/bash with the
// uninstall script). Nothing a child writes can reach the plug-in's standard output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/trust.h"
#include "env/env.h"

namespace pavlet {

// How long a stopped process group gets to end after SIGTERM before SIGKILL follows.
inline constexpr int kCommandKillGraceSeconds = 5;

// A program that passed the trust check, open: what starts is the file in `file`, whatever the
// names point to by then. For a script ("#!" and an absolute interpreter) `file` is its
// interpreter, checked the same way, and the script, checked by its whole path, is handed to it
// by that path as the kernel would hand it (scripts find their folder from $0).
struct CheckedProgram {
  CheckedFile file;
  std::string path;                      // the program file as found
  std::vector<std::string> interpreter;  // a script's interpreter and its optional argument
};

// Finds `program` (looked up in the absolute entries of PATH when it has no "/") and opens it,
// and a script's interpreter, after the trust check (common/trust.h): else the "unsafe path ..."
// error, or "fork/exec PROGRAM: <reason>" when it cannot be found or looked at, or its interpreter
// is no absolute path or a script itself.
Result<CheckedProgram> OpenProgram(const std::string& program);

// The process's environment as children get it: without the variables that make a shell, the
// dynamic loader, the C library or an interpreter run code or read data of their choosing (sudo's
// default list of variables it deletes: BASH_ENV, ENV, SHELLOPTS, PS4, IFS, LD_*, BASH_FUNC_*,
// PERL5OPT, PYTHONPATH, RUBYOPT, JAVA_TOOL_OPTIONS, NLSPATH, LOCALDOMAIN, TERMINFO and the rest,
// values that begin with "()"; and GCONV_PATH, GLIBC_TUNABLES, LOCPATH, NODE_OPTIONS,
// PYTHONSTARTUP), and with PATH cut to its absolute entries ("/bin:/usr/bin" when none is left).
// Everything else stays: the legacy programs may rely on it. Null-terminated; points into
// `environment`, and into `path_entry` for PATH.
std::vector<char*> ChildEnvironment(char** environment, std::string& path_entry);

// The plug-in's working folder, where its programs run, open after the trust check: else
// "working folder <path>: <reason>".
Result<CheckedFolder> CheckedWorkingFolder();

// Starts the checked program from its descriptor, with `program` as its name (argv[0]), `args`,
// in the checked working folder (no program starts when it fails its check), in a process group
// of its own, every signal at its default and none blocked, standard input from /dev/null, standard
// output captured when `capture` is set (else /dev/null; at most kMaxCommandOutput bytes are kept,
// the rest is read and counted), standard error to /dev/null, no other descriptor, the environment
// of ChildEnvironment, and waits for it. The error says why it could not start or be waited for;
// how it ended is the output's failure.
// When the plug-in dies first (killed), the program is sent SIGKILL. Processes it leaves running
// in the background are neither waited for nor stopped. With
// `timeout_seconds` above 0, a program still running after that long has its whole process group
// sent SIGTERM, and SIGKILL kCommandKillGraceSeconds later when any member is left. Failures:
// "exit status N" (N also in `exit_status`), "signal: NAME", "timed out after N s"; errors: the
// reason it could not start
// ("fork/exec PROGRAM: no such file or directory").
Result<CommandOutput> RunProgram(const CheckedProgram& checked, const std::string& program,
                                 const std::vector<std::string>& args, bool capture,
                                 std::int64_t timeout_seconds = 0);

// OpenProgram, then RunProgram: nothing runs when the check fails.
Result<CommandOutput> RunCommand(const std::string& program, const std::vector<std::string>& args,
                                 bool capture, std::int64_t timeout_seconds = 0);

// Whether any process that is not a zombie belongs to process group `group`.
bool ProcessGroupHasLiveMembers(pid_t group);

}  // namespace pavlet
