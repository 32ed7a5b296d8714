// Every outside effect of the legacy agent manager goes through one Env: files, child programs,
// the clock and sleep, and the machine's description. The process has one RealEnv; tests use the
// in-memory FakeEnv of tests/support, which records each call and fails on request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/timeutil.h"

namespace pavlet {

// What a status query of a path found: the path is there, it is known not to exist ("not
// found"), or the query failed for another reason (a folder on the way that cannot be searched).
enum class FileState { kPresent, kMissing, kUnknown };

// The machine's host name, OS name and OS version; each empty when its source is missing.
struct SystemInfo {
  std::string host_name;
  std::string os_name;
  std::string os_version;
};

// What a finished child process left behind.
struct CommandOutput {
  std::string output;             // its standard output, when captured, cut at kMaxCommandOutput
  std::size_t dropped_bytes = 0;  // what it wrote past that
};

// The most of a child's output that is kept for the log.
inline constexpr std::size_t kMaxCommandOutput = 1 << 20;

class Env {
 public:
  virtual ~Env() = default;

  virtual FileState StatFile(const std::string& path) = 0;
  virtual Result<std::string> ReadFile(const std::string& path) = 0;
  // Replaces the file atomically; an existing file keeps its mode, a new one gets `mode`.
  virtual Error WriteFile(const std::string& path, const std::string& data, unsigned mode) = 0;
  // Copies the whole source over the destination (a new destination gets 0644).
  virtual Error CopyFile(const std::string& source, const std::string& destination) = 0;
  // Makes `path` the process's working folder (its programs start there too) and returns the
  // folder as the system names it.
  virtual Result<std::string> ChangeDirectory(const std::string& path) = 0;
  // The "unsafe path ..." error when another user could have changed the file (common/trust.h).
  virtual Error CheckTrusted(const std::string& path) = 0;

  // Runs `program` with `args` and waits for it. Its standard input is /dev/null; its standard
  // output is captured when `capture` is set and discarded otherwise; its standard error is
  // discarded: nothing the child writes reaches the plug-in's own streams. Exit status 0 is
  // success; otherwise the error names the exit status, the time limit that ran out, or why the
  // program could not start.
  virtual Result<CommandOutput> RunCommand(const std::string& program,
                                           const std::vector<std::string>& args, bool capture) = 0;

  virtual Time Now() = 0;       // UTC
  virtual Time NowLocal() = 0;  // local zone
  // Waits `seconds` whole seconds; zero or a negative count returns at once.
  virtual void Sleep(std::int64_t seconds) = 0;

  virtual SystemInfo GetSystemInfo() = 0;

  // The two readings the manager makes of StatFile.
  bool Missing(const std::string& path) { return StatFile(path) == FileState::kMissing; }
  bool Present(const std::string& path) { return StatFile(path) == FileState::kPresent; }
};

// The machine itself. Programs run with a time limit of `command_timeout_seconds` each; 0 or
// less means none.
std::unique_ptr<Env> NewRealEnv(std::int64_t command_timeout_seconds = 0);

// How a wait is slept: `whole_slices` slices of kSleepSlice seconds, then `rest` seconds. Slices of
// about 34 years keep a count near the int64 limit from depending on how the library or the
// kernel converts it: such a wait lasts (practically) for ever, never a short while.
inline constexpr std::int64_t kSleepSlice = std::int64_t{1} << 30;
struct SleepPlan {
  std::int64_t whole_slices = 0;
  std::int64_t rest = 0;
  bool operator==(const SleepPlan&) const = default;
};
// Zero or a negative count sleeps nothing.
SleepPlan PlanSleep(std::int64_t seconds);

}  // namespace pavlet
