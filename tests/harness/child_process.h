// Child processes for tests: helper programs run in the background with their output in a file
// or a pipe, programs run to their end with their input given and their output collected, code
// run in a forked copy of the test, a free loopback port, waiting for a port to accept
// connections.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace pavlet {

// A loopback TCP port that was free a moment ago.
int FreeLoopbackPort();

// Whether 127.0.0.1:`port` accepts a connection within `limit`.
bool WaitForPort(int port, std::chrono::milliseconds limit);

// Runs `argv` with standard input from /dev/null and standard output and error appended to
// `output_path`; -1 when it cannot be started.
pid_t SpawnProgram(const std::vector<std::string>& argv, const std::string& output_path);

// Runs `argv` to its end as SpawnProgram does; its exit status, or -1.
int RunProgram(const std::vector<std::string>& argv, const std::string& output_path);

// Runs `argv` as SpawnProgram does, but standard error is appended to `err_path` and standard
// output goes into a pipe whose reading end comes back in `out`.
pid_t SpawnWithOutputPipe(const std::vector<std::string>& argv, const std::string& err_path,
                          int& out);

// SIGTERM, then waits for the process to end.
void StopProgram(pid_t pid);

struct ChildOptions {
  std::string cwd;    // working folder; empty keeps the test's
  std::string input;  // written to standard input, which is then closed
  // Environment entries ("NAME=value") for which this gives true are left out.
  std::function<bool(const char* entry)> drop_variable;
  std::vector<std::string> add_variables;  // "NAME=value" entries added after that
  bool unread_output = false;  // standard output is a pipe whose reading end is already closed
  // Runs in the child just before the program starts: signals left as an agent may leave them.
  std::function<void()> before_exec;
  std::chrono::milliseconds limit = std::chrono::minutes(1);  // then the child is killed
};

struct ChildRun {
  int status = -1;  // exit status; -1 when it did not exit by itself in time
  int signal = 0;   // the signal that ended it, if one did
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `argv` to its end, feeding `options.input` and collecting both outputs. The child starts
// with SIGPIPE at its default, as a process started by a service would.
ChildRun RunChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Runs `body` in a forked copy of the test program, which ends with status 0 when `body`
// returns; its standard output and error are collected.
ChildRun RunInChild(const std::function<void()>& body);

}  // namespace pavlet
