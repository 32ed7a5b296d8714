/*
 * Binds the manager's replaceable effect slots to real system calls and library helpers.
 * RealManagerEffects gathers the file, clock and process groups, plus ini access and system facts,
 * into one bundle. Building it only stores callables for files, clock and processes; their work
 * happens when a slot is called.
 */
#include "ostrelmanager/effects.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

#include "common/files.h"
#include "common/format.h"
#include "common/trust.h"
#include "ostrelmanager/command_runner.h"
#include "ostrelmanager/file_utils.h"
#include "ostrelmanager/system_info.h"

namespace pavlet {

// The remainder stays below kSleepSlice: 2^31 + 5 seconds gives 2 slices and a rest of 5.
SleepPlan PlanSleep(std::int64_t seconds) {
  if (seconds <= 0) return {};
  return {seconds / kSleepSlice, seconds % kSleepSlice};
}

void SleepWholeSeconds(std::int64_t seconds) {
  const SleepPlan plan = PlanSleep(seconds);
  for (std::int64_t i = 0; i < plan.whole_slices; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(kSleepSlice));
  }
  std::this_thread::sleep_for(std::chrono::seconds(plan.rest));
}

FileEffects RealFileEffects() {
  FileEffects files;
  files.legacy_file_missing = LegacyFileMissing;
  // False also covers a failed query, such as an unsearchable parent folder, so it doesn't prove
  // absence; legacy_file_missing answers that.
  files.file_exists = [](const std::string& path) { return access(path.c_str(), F_OK) == 0; };
  files.copy_file = CopyFile;
  files.change_directory = [](const std::string& path) -> Result<std::string> {
    // The working folder belongs to the whole process, so relative paths given to other slots
    // resolve against the new one afterwards.
    if (chdir(path.c_str()) != 0) return {{}, Errorf("chdir %s: %s", path, ErrnoText(errno))};
    return CurrentWorkingFolder();
  };
  files.read_file = ReadWholeFile;
  files.write_file = [](const std::string& path, const std::string& data, unsigned mode) {
    return ReplaceFileAtomically(path, data, static_cast<mode_t>(mode));
  };
  files.check_trusted = [](const std::string& path) { return CheckTrustedPath(path); };
  return files;
}

ClockEffects RealClockEffects() {
  ClockEffects clock;
  clock.now = NowUTC;
  clock.now_local = NowLocal;
  clock.sleep = SleepWholeSeconds;
  return clock;
}

ProcessEffects RealProcessEffects(std::int64_t command_timeout_seconds) {
  // The limit is captured by value because the slot's signature has no parameter for it and the
  // callable outlives this call.
  return ProcessEffects{[command_timeout_seconds](const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  bool capture) {
    return RunCommand(program, args, capture, command_timeout_seconds);
  }};
}

ManagerEffects RealManagerEffects(std::int64_t command_timeout_seconds) {
  return ManagerEffects{RealFileEffects(), RealIniAccess(), [] { return GetSystemInfo(); },
                        RealClockEffects(), RealProcessEffects(command_timeout_seconds)};
}

}  // namespace pavlet
