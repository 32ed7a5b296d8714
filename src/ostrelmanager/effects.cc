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

void SleepWholeSeconds(std::int64_t seconds) {
  // Slept in slices of about 34 years, so that a count near the int64 limit never depends on how
  // the library or the kernel converts it: it waits (practically) for ever, never a short while.
  constexpr std::int64_t kSlice = std::int64_t{1} << 30;
  while (seconds > 0) {
    const std::int64_t slice = seconds < kSlice ? seconds : kSlice;
    std::this_thread::sleep_for(std::chrono::seconds(slice));
    seconds -= slice;
  }
}

FileEffects RealFileEffects() {
  FileEffects files;
  files.legacy_file_missing = LegacyFileMissing;
  files.file_exists = [](const std::string& path) { return access(path.c_str(), F_OK) == 0; };
  files.copy_file = CopyFile;
  files.change_directory = [](const std::string& path) -> Result<std::string> {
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

Result<std::string> CurrentWorkingFolder() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return {{}, Errorf("getwd: %s", ErrnoText(errno))};
  return {buffer, Error()};
}

ClockEffects RealClockEffects() {
  ClockEffects clock;
  clock.now = NowUTC;
  clock.now_local = NowLocal;
  clock.sleep = SleepWholeSeconds;
  return clock;
}

ProcessEffects RealProcessEffects(std::int64_t command_timeout_seconds) {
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
