#include "ostrelmanager/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/files.h"
#include "common/format.h"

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

// Appends what can be read from `fd` now; false at the end of the stream.
bool ReadAvailable(int fd, std::string& output) {
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN;
    if (n == 0) return false;
    output.append(buffer, static_cast<std::size_t>(n));
  }
}

// Collects the child's output until the child itself has ended. A process the child left
// running in the background may hold the stream open for good; its later output is not waited
// for.
Result<int> CollectUntilExit(pid_t pid, int fd, std::string& output) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  bool open_stream = true;
  for (;;) {
    if (open_stream) {
      pollfd ready{fd, POLLIN, 0};
      poll(&ready, 1, 50);
      open_stream = ReadAvailable(fd, output);
    }
    int status = 0;
    pid_t done = waitpid(pid, &status, open_stream ? WNOHANG : 0);
    if (done == pid) {
      if (open_stream) ReadAvailable(fd, output);
      return {status, Error()};
    }
    if (done < 0 && errno != EINTR) return {0, Errorf("wait: %s", ErrnoText(errno))};
  }
}

Result<int> WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {0, Errorf("wait: %s", ErrnoText(errno))};
  }
  return {status, Error()};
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

Result<CommandOutput> RunCommand(const std::string& program, const std::vector<std::string>& args,
                                 bool capture) {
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

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The plug-in ignores SIGPIPE; its children get the usual behaviour back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return {{}, Errorf("fork/exec %s: %s", program, ErrnoText(rc))};

  CommandOutput result;
  Result<int> status;
  if (capture) {
    close(out.fds[1]);
    out.fds[1] = -1;
    status = CollectUntilExit(pid, out.fds[0], result.output);
  } else {
    status = WaitFor(pid);
  }
  if (!status.ok()) return {std::move(result), status.err};
  return {std::move(result), WaitStatusError(status.value)};
}

}  // namespace pavlet
