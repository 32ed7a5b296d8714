#include "handler/task_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <limits>
#include <optional>
#include <thread>

#include "env/command_runner.h"
#include "fakes/capture_log.h"
#include "fakes/temp_dir.h"

namespace pavlet {
namespace {

using State = TaskLock::State;

// The state folder and the lock get their modes whatever the file-creation mask; a folder another
// user could write to is not locked in (the task goes on without the lock, as when it cannot be
// made).
TEST(TaskLockTest, FolderAndFileModesAndUntrustedFolders) {
  TempDir dir;
  const std::string path = dir.Path("plugin/pavlet/task.lock");
  CaptureLog log;
  const mode_t saved = umask(077);
  {
    TaskLock lock = TaskLock::Acquire(path, 0, *log.log, "tx");
    EXPECT_EQ(lock.state(), State::kHeld);
  }
  umask(saved);
  struct stat info{};
  ASSERT_EQ(stat(dir.Path("plugin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);  // as doc/security.md documents
  ASSERT_EQ(stat(dir.Path("plugin/pavlet").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  ASSERT_EQ(chmod(dir.Path("plugin/pavlet").c_str(), 0777), 0);
  EXPECT_EQ(TaskLock::Acquire(path, 0, *log.log, "tx").state(), State::kUnavailable);
  EXPECT_TRUE(log.Contains("Going on without the task lock: unsafe path " +
                           dir.Path("plugin/pavlet") + ": writable by others"))
      << log.Dump();
}

TEST(TaskLockTest, WaitsForTheHolderWithinTheLimit) {
  TempDir dir;
  const std::string path = dir.Path("pavlet/task.lock");
  CaptureLog holder_log, log;
  std::optional<TaskLock> holder(TaskLock::Acquire(path, 0, *holder_log.log, "first"));
  ASSERT_EQ(holder->state(), State::kHeld);

  EXPECT_EQ(TaskLock::Acquire(path, 0, *log.log, "second").state(), State::kBusy);
  EXPECT_TRUE(log.Lines().empty());  // no wait, nothing to say

  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.reset();
  });
  TaskLock waited = TaskLock::Acquire(path, 30, *log.log, "second");
  release.join();
  EXPECT_EQ(waited.state(), State::kHeld);
  EXPECT_TRUE(log.Contains("second handler/task_lock.cc:")) << log.Dump();
  EXPECT_TRUE(log.Contains("Another pavlet-plugin task is running; waiting up to 30 s for it"));
  EXPECT_TRUE(log.Contains("Waited "));
  EXPECT_EQ(log.Lines().size(), 2u);
}

// The longest wait a configuration can give is a wait, not a deadline that overflowed into the
// past and refuses at once.
TEST(TaskLockTest, TheLongestWaitStillWaits) {
  TempDir dir;
  const std::string path = dir.Path("pavlet/task.lock");
  CaptureLog holder_log, log;
  std::optional<TaskLock> holder(TaskLock::Acquire(path, 0, *holder_log.log, "first"));
  ASSERT_EQ(holder->state(), State::kHeld);
  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    holder.reset();
  });
  TaskLock waited =
      TaskLock::Acquire(path, std::numeric_limits<std::int64_t>::max(), *log.log, "second");
  release.join();
  EXPECT_EQ(waited.state(), State::kHeld) << log.Dump();
}

TEST(TaskLockTest, ProgramsLeftRunningDoNotKeepTheLock) {
  TempDir dir;
  const std::string path = dir.Path("task.lock");
  CaptureLog log;
  pid_t background = 0;
  {
    TaskLock lock = TaskLock::Acquire(path, 0, *log.log, "tx");
    ASSERT_EQ(lock.state(), State::kHeld);
    auto run = RunCommand("/bin/bash", {"-c", "sleep 30 & echo $!"}, true);
    ASSERT_FALSE(RunFailure(run)) << RunFailure(run).Text();
    background = std::stoi(run.value().output);
  }
  EXPECT_EQ(TaskLock::Acquire(path, 0, *log.log, "tx").state(), State::kHeld);
  kill(background, SIGKILL);
}

}  // namespace
}  // namespace pavlet
