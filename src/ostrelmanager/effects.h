// Every outside effect of the legacy agent manager goes through these replaceable slots, set
// when the process starts, so that tests can substitute one effect at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/timeutil.h"
#include "legacy/ini_access.h"

namespace pavlet {

struct FileEffects {
  // True only when the file is known not to exist (its status query fails with "not found").
  std::function<bool(const std::string& path)> legacy_file_missing;
  // True when the file's status can be queried.
  std::function<bool(const std::string& path)> file_exists;
  // Copies the whole source over the destination (a new destination gets 0644).
  std::function<Error(const std::string& source, const std::string& destination)> copy_file;
  // Makes `path` the process's working folder (its programs start there too) and returns the
  // folder as the system names it.
  std::function<Result<std::string>(const std::string& path)> change_directory;
  std::function<Result<std::string>(const std::string& path)> read_file;
  // Replaces the file atomically; an existing file keeps its mode, a new one gets `mode`.
  std::function<Error(const std::string& path, const std::string& data, unsigned mode)> write_file;
  // The "unsafe path ..." error when another user could have changed the file (common/trust.h).
  std::function<Error(const std::string& path)> check_trusted;
};

// The machine's host name, OS name and OS version; each empty when its source is missing.
struct SystemInfo {
  std::string host_name;
  std::string os_name;
  std::string os_version;
};

struct ClockEffects {
  std::function<Time()> now;        // UTC
  std::function<Time()> now_local;  // local zone
  std::function<void(std::int64_t seconds)> sleep;
};

// What a finished child process left behind.
struct CommandOutput {
  std::string output;             // its standard output, when captured, cut at kMaxCommandOutput
  std::size_t dropped_bytes = 0;  // what it wrote past that
};

// The most of a child's output that is kept for the log.
inline constexpr std::size_t kMaxCommandOutput = 1 << 20;

struct ProcessEffects {
  // Runs `program` with `args` and waits for it. Its standard input is /dev/null; its standard
  // output is captured when `capture` is set and discarded otherwise; its standard error is
  // discarded: nothing the child writes reaches the plug-in's own streams. Exit status 0 is
  // success; otherwise the error names the exit status, the time limit that ran out, or why the
  // program could not start.
  std::function<Result<CommandOutput>(const std::string& program,
                                      const std::vector<std::string>& args, bool capture)>
      run_command;
};

struct ManagerEffects {
  FileEffects files;
  IniAccess ini;
  std::function<SystemInfo()> get_system_info;
  ClockEffects clock;
  ProcessEffects process;
};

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

// Waits exactly `seconds` whole seconds, slice by slice; zero or a negative count returns at once.
void SleepWholeSeconds(std::int64_t seconds);

FileEffects RealFileEffects();
ClockEffects RealClockEffects();
// Programs run with a time limit of `command_timeout_seconds` each; 0 or less means none.
ProcessEffects RealProcessEffects(std::int64_t command_timeout_seconds = 0);
ManagerEffects RealManagerEffects(std::int64_t command_timeout_seconds = 0);

}  // namespace pavlet
