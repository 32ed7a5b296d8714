#include "ostrelmanager/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "common/files.h"
#include "common/format.h"
#include "common/trust.h"

extern char** environ;

namespace pavlet {
namespace {

// Closes its descriptors when the scope ends.
struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
};

// Appends what can be read from `fd` now, up to kMaxCommandOutput bytes in all, counting what
// is read past that; false at the end of the stream.
bool ReadAvailable(int fd, CommandOutput& result) {
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN;
    if (n == 0) return false;
    const std::size_t room = kMaxCommandOutput - result.output.size();
    const std::size_t kept = std::min(room, static_cast<std::size_t>(n));
    result.output.append(buffer, kept);
    result.dropped_bytes += static_cast<std::size_t>(n) - kept;
  }
}

// glibc's search path when PATH is not set.
constexpr char kDefaultSearchPath[] = "/bin:/usr/bin";

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file `program` runs: itself when it holds a "/", else the first executable file of that
// name in an absolute PATH entry. Empty and relative entries are skipped: they name folders that
// depend on where the plug-in happens to be.
Result<std::string> FindProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program, Error()};
  const char* search = getenv("PATH");
  std::string_view rest = search != nullptr ? search : kDefaultSearchPath;
  while (!program.empty()) {  // an empty name is in no folder
    const auto colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (entry.starts_with('/')) {
      std::string candidate = JoinPath(std::string(entry), program);
      if (IsExecutableFile(candidate)) return {std::move(candidate), Error()};
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {{}, Errorf("fork/exec %s: %s", program, ErrnoText(ENOENT))};
}

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// Longer limits are taken as this one, which keeps the deadline within the clock's range.
constexpr std::int64_t kLongestLimit = std::int64_t{100} * 365 * 24 * 3600;

// How long to sleep before looking at the child again: at most 50 ms, never past the deadline.
int PollMilliseconds(const Deadline& deadline) {
  if (!deadline) return 50;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 50));
}

Result<int> WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {0, Errorf("wait: %s", ErrnoText(errno))};
  }
  return {status, Error()};
}

// Waits until the child itself has ended and returns its wait status, or no status when the
// deadline passes first. While `fd` is open the child's output is collected from it; a process
// the child left running in the background may hold that stream open for good, and its later
// output is not waited for.
Result<std::optional<int>> AwaitExit(pid_t pid, int fd, CommandOutput& output,
                                     const Deadline& deadline) {
  bool open_stream = fd >= 0;
  if (open_stream) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  for (;;) {
    if (!open_stream && !deadline) {
      auto status = WaitFor(pid);
      if (!status.ok()) return {std::nullopt, status.err()};
      return {status.value(), Error()};
    }
    pollfd ready{open_stream ? fd : -1, POLLIN, 0};
    poll(&ready, 1, PollMilliseconds(deadline));
    if (open_stream) open_stream = ReadAvailable(fd, output);
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (open_stream) ReadAvailable(fd, output);
      return {status, Error()};
    }
    if (done < 0 && errno != EINTR) return {std::nullopt, Errorf("wait: %s", ErrnoText(errno))};
    if (deadline && Clock::now() >= *deadline) return {std::nullopt, Error()};
  }
}

// Ends the process group the child leads: SIGTERM, then SIGKILL for what is left after the
// grace period. The child is reaped only afterwards, so the group's ID cannot pass to another
// process meanwhile.
void EndProcessGroup(pid_t leader) {
  kill(-leader, SIGTERM);
  const auto grace_end = Clock::now() + std::chrono::seconds(kCommandKillGraceSeconds);
  while (ProcessGroupHasLiveMembers(leader) && Clock::now() < grace_end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (ProcessGroupHasLiveMembers(leader)) kill(-leader, SIGKILL);
  // Reaps the leader; how it ended no longer matters, the time limit is the error.
  (void)WaitFor(leader);
}

Error WaitStatusError(int status) {
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    return code == 0 ? Error() : Errorf("exit status %d", code);
  }
  if (WIFSIGNALED(status)) return Errorf("signal: %s", strsignal(WTERMSIG(status)));
  return Errorf("wait status %d", status);
}

}  // namespace

bool ProcessGroupHasLiveMembers(pid_t group) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
      continue;
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat;
    std::getline(stat_file, stat);
    // "pid (command) state ppid pgrp ...": the command may hold blanks and parentheses.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    long parent = 0, process_group = 0;
    if (!(fields >> state >> parent >> process_group)) continue;
    if (process_group == group && state != 'Z' && state != 'X') return true;
  }
  return false;
}

Result<CommandOutput> RunCommand(const std::string& program, const std::vector<std::string>& args,
                                 bool capture, std::int64_t timeout_seconds) {
  auto found = FindProgram(program);
  if (!found.ok()) return {{}, found.err()};
  // A program that cannot be looked at (a missing file) cannot be started either, and the start
  // says so in its own words.
  if (Error err = CheckTrustedPath(found.value()); IsUnsafePath(err)) return {{}, err};
  Pipe out;
  if (capture && pipe2(out.fds, O_CLOEXEC) != 0) {
    return {{}, Errorf("pipe: %s", ErrnoText(errno))};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, out.fds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Descriptors the agent left open to the plug-in are no business of a script.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The plug-in ignores SIGPIPE; its children get the usual behaviour back. Each child leads a
  // process group of its own, so that a time limit stops what it started along with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, found.value().c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return {{}, Errorf("fork/exec %s: %s", program, ErrnoText(rc))};

  Deadline deadline;
  if (timeout_seconds > 0) {
    deadline = Clock::now() + std::chrono::seconds(std::min(timeout_seconds, kLongestLimit));
  }
  CommandOutput result;
  if (capture) {
    close(out.fds[1]);
    out.fds[1] = -1;
  }
  auto status = AwaitExit(pid, capture ? out.fds[0] : -1, result, deadline);
  if (!status.ok()) return {std::move(result), status.err()};
  if (!status.value()) {
    EndProcessGroup(pid);
    return {std::move(result), Errorf("timed out after %d s", timeout_seconds)};
  }
  return {std::move(result), WaitStatusError(*status.value())};
}

}  // namespace pavlet
