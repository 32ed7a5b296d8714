#include "handler/task_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/descriptor.h"
#include "common/files.h"
#include "common/format.h"
#include "common/trust.h"
#include "logger/logger.h"

namespace pavlet {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRetryInterval = std::chrono::milliseconds(100);
// Longer waits are taken as this one, which keeps the deadline within the clock's range.
constexpr std::int64_t kLongestWait = std::int64_t{100} * 365 * 24 * 3600;

// Opens the lock file, creating it (0600) and its folders (0755) when missing, below checked
// folders only and never through a link. Close-on-exec keeps the lock out of the programs the
// plug-in runs: a background process one of them leaves behind must not hold it after this
// process has ended.
Result<int> OpenLockFile(const std::string& path) {
  const std::filesystem::path place(path);
  auto folder = MakeCheckedFolders(place.parent_path().string(), kStateFolderMode);
  if (!folder.ok()) {
    if (IsUnsafePath(folder.err())) return folder.err();
    return Errorf("create folder of %s: %v", path, folder.err());
  }
  Descriptor fd(openat(folder.value().fd.get(), place.filename().c_str(),
                       O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  struct stat info{};
  if (!fd.valid() || fstat(fd.get(), &info) != 0) {
    return Errorf("open %s: %s", path, ErrnoText(errno));
  }
  if (!S_ISREG(info.st_mode)) return Errorf("open %s: not a regular file", path);
  if ((info.st_mode & 07777) != 0600) fchmod(fd.get(), 0600);
  return fd.Release();
}

// Tries once; true when locked, false when another process holds it.
Result<bool> TryLock(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return Errorf("flock: %s", ErrnoText(errno));
  }
}

std::int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

TaskLock TaskLock::Acquire(const std::string& path, std::int64_t wait_seconds, logger::Log& log,
                           std::string_view transaction_id) {
  auto unavailable = [&](const Error& err) {
    log.Warn(transaction_id, "Going on without the task lock: %s", err);
    return TaskLock(-1, State::kUnavailable);
  };
  auto fd = OpenLockFile(path);
  if (!fd.ok()) return unavailable(fd.err());
  TaskLock lock(fd.value(), State::kBusy);

  auto locked = TryLock(fd.value());
  if (locked.ok() && !locked.value() && wait_seconds > 0) {
    log.Info(transaction_id, "Another pavlet-plugin task is running; waiting up to %d s for it",
             wait_seconds);
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(std::min(wait_seconds, kLongestWait));
    while (locked.ok() && !locked.value() && Clock::now() < deadline) {
      std::this_thread::sleep_for(kRetryInterval);
      locked = TryLock(fd.value());
    }
    log.Info(transaction_id, "Waited %d ms for the other pavlet-plugin task",
             MillisecondsSince(start));
  }
  if (!locked.ok()) return unavailable(locked.err());
  if (locked.value()) lock.state_ = State::kHeld;
  return lock;
}

TaskLock::TaskLock(TaskLock&& other) noexcept : fd_(other.fd_), state_(other.state_) {
  other.fd_ = -1;
}

TaskLock::~TaskLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace pavlet
