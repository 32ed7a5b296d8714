// Every outside effect of a request goes through one Env: files and state records (the INI
// copies, the move record, the last-task record, the registration token key), child programs,
// the process's proxy variables, the clock and sleep, and the machine's description. The process
// has one real environment (env/real_env.h); tests use the in-memory FakeEnv of tests/fakes,
// which records each call, fails on request and is held to the real one by env_test.cc. Two
// things stay outside on purpose: the task lock (a lock must be the kernel's to mean anything)
// and the log, which is written before the environment exists and after it is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/timeutil.h"

namespace pavlet {

// What a status query of a path found: the path is there, it is known not to exist ("not
// found"), or the query failed for another reason (a folder on the way that cannot be searched).
enum class FileState { kPresent, kMissing, kUnknown };

// The machine's host name, OS name, OS version and machine ID (/etc/machine-id); each empty when
// its source is missing.
struct SystemInfo {
  std::string host_name;
  std::string os_name;
  std::string os_version;
  std::string machine_id;

  // What tells this machine from a clone of its disk: the machine ID, else the host name.
  const std::string& Identity() const { return machine_id.empty() ? host_name : machine_id; }
};

// What a child process that ran left behind.
struct CommandOutput {
  std::string output;             // its standard output, when captured, cut at kMaxCommandOutput
  std::size_t dropped_bytes = 0;  // what it wrote past that
  // How it ended when not with exit status 0: "exit status N", "signal: NAME", "timed out after
  // N s". Its output is kept either way (a status query's answer comes with exit status 3).
  Error failure;
  // The status it exited with; none when a signal ended it (its time limit's too).
  std::optional<int> exit_status = 0;
};

// Why a run did not succeed: the program could not start (the result's error) or it ended badly
// (its output's failure); empty when it exited with status 0.
inline Error RunFailure(const Result<CommandOutput>& run) {
  return run.ok() ? run.value().failure : run.err();
}

// The most of a child's output that is kept for the log.
inline constexpr std::size_t kMaxCommandOutput = 1 << 20;

class Env {
 public:
  virtual ~Env() = default;

  // Whether the path is there; nothing is judged or opened (the use that follows checks).
  virtual FileState StatFile(const std::string& path) = 0;
  // When the file at `path` last changed (UTC), for a person to read; nothing is judged or opened.
  virtual Result<Time> ModifiedTime(const std::string& path) = 0;

  // Every call below that reads, writes, copies, enters or runs a file checks it the way
  // common/trust.h says and works on what it checked; a refusal is the "unsafe path ..." error,
  // and a check that cannot finish fails too. Nothing is then read, written or run.

  // The whole of a regular file of at most kMaxStateFileBytes ("read P: not a regular file",
  // "read P: larger than 1048576 bytes").
  virtual Result<std::string> ReadFile(const std::string& path) = 0;
  // Replaces the file atomically; an existing file keeps its mode, group and access list (one
  // that another user or a group other than root's could write is refused), a new one gets
  // `mode` and the process's group; a `mode` without other bits (a file that holds a secret) takes
  // theirs off an existing file too.
  virtual Error WriteFile(const std::string& path, const std::string& data, unsigned mode) = 0;
  // Copies the whole source over the destination, as WriteFile with the source's mode less its
  // execute and group and other write bits: a new copy is never more readable than its source,
  // and a copy of a file kept from others is kept from them too.
  virtual Error CopyFile(const std::string& source, const std::string& destination) = 0;
  // Makes `path` the process's working folder (its programs start there too) and returns the
  // folder as the system names it.
  virtual Result<std::string> ChangeDirectory(const std::string& path) = 0;
  // A file that holds a secret (the registration token key), of at most `max_bytes`: only one
  // that nobody but its owner (root or the plug-in's user) can read or change is read.
  virtual Result<std::string> ReadSecretFile(const std::string& path, std::size_t max_bytes) = 0;
  // The "unsafe path ..." error when another user could have changed the file or a folder on the
  // way: for a file handed to a program by its name (a script to its shell).
  virtual Error CheckTrusted(const std::string& path) = 0;

  // Runs `program` with `args` and waits for it; what starts is the file that was checked, with
  // the environment less the variables that make a shell or the loader run other code
  // (env/command_runner.h). Its standard input is /dev/null; its standard
  // output is captured when `capture` is set and discarded otherwise; its standard error is
  // discarded: nothing the child writes reaches the plug-in's own streams. The error says why the
  // program could not start; how a program that ran ended is in its output (RunFailure joins
  // both).
  virtual Result<CommandOutput> RunCommand(const std::string& program,
                                           const std::vector<std::string>& args, bool capture) = 0;

  // The value of the process's environment variable `name`; "" when it is not set.
  virtual std::string Variable(const std::string& name) = 0;

  virtual Time Now() = 0;       // UTC
  virtual Time NowLocal() = 0;  // local zone
  // Waits `seconds` whole seconds; zero or a negative count returns at once.
  virtual void Sleep(std::int64_t seconds) = 0;

  virtual SystemInfo GetSystemInfo() = 0;

  // The two readings the manager makes of StatFile.
  bool Missing(const std::string& path) { return StatFile(path) == FileState::kMissing; }
  bool Present(const std::string& path) { return StatFile(path) == FileState::kPresent; }
};

}  // namespace pavlet
