/*
 * Implements the environment interface on the live machine, turning each call into a system call
 * or a call to a shared helper. Failures come back as values: a file state, an error or a result,
 * with the errno text where a system call is made here. The object's one field is the command time
 * limit, which the factory at the end settles once and RunCommand passes on with each program.
 * Waits are first cut into slices by PlanSleep and then slept one after another.
 */
#include "env/real_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "common/files.h"
#include "common/format.h"
#include "common/trust.h"
#include "env/command_runner.h"
#include "env/system_info.h"

namespace pavlet {

SleepPlan PlanSleep(std::int64_t seconds) {
  if (seconds <= 0) return {};
  // The rest is below one slice. With a slice of 1073741824 seconds, a wait of 3000000000 gives 2
  // whole slices and a rest of 852516352.
  return {seconds / kSleepSlice, seconds % kSleepSlice};
}

namespace {

class RealEnv final : public Env {
 public:
  explicit RealEnv(std::int64_t command_timeout_seconds)
      : command_timeout_seconds_(command_timeout_seconds) {}

  FileState StatFile(const std::string& path) override {
    struct stat info{};
    if (stat(path.c_str(), &info) == 0) return FileState::kPresent;
    // Only ENOENT proves that nothing is there. Another error, such as a folder that may not be
    // searched, leaves the question open, so it must not be reported as missing.
    return errno == ENOENT ? FileState::kMissing : FileState::kUnknown;
  }

  Result<Time> ModifiedTime(const std::string& path) override {
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) return Errorf("stat %s: %s", path, ErrnoText(errno));
    return Time{info.st_mtim.tv_sec, static_cast<std::int32_t>(info.st_mtim.tv_nsec), 0};
  }

  Result<std::string> ReadFile(const std::string& path) override { return ReadStateFile(path); }

  Error WriteFile(const std::string& path, const std::string& data, unsigned mode) override {
    return ReplaceFileAtomically(path, data, static_cast<mode_t>(mode));
  }

  Error CopyFile(const std::string& source, const std::string& destination) override {
    // The content and the mode below both come from this one opened file, not from a second look
    // at the path.
    auto file = OpenCheckedFile(source);
    if (!file.ok()) return file.err();
    auto content = ReadCheckedFile(file.value(), source, kMaxStateFileBytes);
    if (!content.ok()) return content.err();
    // A new copy is never more readable than its source; a source kept from others (it holds a
    // secret) gives a copy kept from them too.
    const mode_t mode = file.value().info.st_mode & 0644;
    // The mask also drops execute bits: a source of 0755 gives 0644, while 0600 stays 0600.
    return ReplaceFileAtomically(destination, content.value(), mode);
  }

  Result<std::string> ChangeDirectory(const std::string& path) override {
    auto folder = OpenCheckedFolder(path);
    if (!folder.ok()) return folder.err();
    // Entering through the open descriptor makes sure that the folder entered is the one opened
    // above, even if the path is renamed in between. The change holds for the whole process.
    if (fchdir(folder.value().fd.get()) != 0) {
      return Errorf("chdir %s: %s", path, ErrnoText(errno));
    }
    return CurrentWorkingFolder();
  }

  Result<std::string> ReadSecretFile(const std::string& path, std::size_t max_bytes) override {
    return ReadTrustedFile(path, FileAccess::kPrivate, max_bytes);
  }

  Error CheckTrusted(const std::string& path) override { return CheckTrustedPath(path); }

  Result<CommandOutput> RunCommand(const std::string& program, const std::vector<std::string>& args,
                                   bool capture) override {
    return pavlet::RunCommand(program, args, capture, command_timeout_seconds_);
  }

  std::string Variable(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    // An unset variable and one set to nothing look the same to the caller.
    return value ? value : "";
  }

  Time Now() override { return NowUTC(); }
  // Without the qualifier the name would find this member, which would then call itself without
  // end.
  Time NowLocal() override { return pavlet::NowLocal(); }

  void Sleep(std::int64_t seconds) override {
    const SleepPlan plan = PlanSleep(seconds);
    for (std::int64_t i = 0; i < plan.whole_slices; ++i) {
      std::this_thread::sleep_for(std::chrono::seconds(kSleepSlice));
    }
    std::this_thread::sleep_for(std::chrono::seconds(plan.rest));
  }

  SystemInfo GetSystemInfo() override { return pavlet::GetSystemInfo(); }

 private:
  std::int64_t command_timeout_seconds_;
};

}  // namespace

std::unique_ptr<Env> NewRealEnv(std::int64_t command_timeout_seconds) {
  return std::make_unique<RealEnv>(command_timeout_seconds > 0 ? command_timeout_seconds
                                                               : kDefaultCommandTimeoutSeconds);
}

}  // namespace pavlet
