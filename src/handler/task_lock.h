// One task at a time: every request that reaches a route handler holds an exclusive lock on a
// file in the plug-in's folder until its response has been written, so that two plug-in
// processes never rewrite the legacy agent's files over each other. The kernel drops the lock
// when its holder ends, however it ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pavlet::logger {
class Log;
}  // namespace pavlet::logger

namespace pavlet {

// The task lock's name in the state folder (config/config.h).
inline constexpr char kTaskLockName[] = "pavlet_agent_plugin.lock";
// The mode of the lock's folders when the lock creates them.
inline constexpr unsigned kStateFolderMode = 0755;
inline constexpr char kTaskStillRunning[] = "another pavlet-plugin task is still running";

class TaskLock {
 public:
  enum class State {
    kHeld,         // this process holds the lock
    kBusy,         // another process held it for the whole wait
    kUnavailable,  // the lock file could not be created or locked; go on without it
  };

  // Locks `path`, creating the file (mode 0600) and its folders (kStateFolderMode) when missing,
  // in a trusted folder only (common/trust.h), and waits up to
  // `wait_seconds` (0 or less: not at all) while another process holds it. Logs under
  // `transaction_id` once that it waits and, when the wait ends, how long it waited; logs a
  // warning when the lock is unavailable.
  static TaskLock Acquire(const std::string& path, std::int64_t wait_seconds, logger::Log& log,
                          std::string_view transaction_id);

  TaskLock(TaskLock&& other) noexcept;
  TaskLock& operator=(TaskLock&&) = delete;
  TaskLock(const TaskLock&) = delete;
  TaskLock& operator=(const TaskLock&) = delete;
  // Releases the lock.
  ~TaskLock();

  State state() const { return state_; }

 private:
  TaskLock(int fd, State state) : fd_(fd), state_(state) {}

  int fd_;
  State state_;
};

}  // namespace pavlet
