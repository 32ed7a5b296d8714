// Starting helper programs for tests: a free loopback port, a program run in the background
// with its output in a file, waiting for a port to accept connections.
#pragma once

#include <sys/types.h>

#include <chrono>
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

// SIGTERM, then waits for the process to end.
void StopProgram(pid_t pid);

}  // namespace pavlet
