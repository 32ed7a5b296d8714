/*
 * Starts child processes in two ways. The Spawn functions use posix_spawn through SpawnWith and
 * hand back a pid that the caller must reap, for instance with StopProgram. RunChild and
 * RunInChild go through Run, which forks, lets Exchange move data over three pipes until both
 * outputs close or time runs out, and then reaps the child itself. Run also leaves SIGPIPE ignored
 * in the test program from its first fork on.
 */
#include "harness/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace pavlet {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Sets the descriptor to -1, which makes a second call harmless and lets poll skip the entry.
void CloseOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Feeds `input` and drains both outputs until the child closes them or `limit` runs out; closes
// the three descriptors in any case. False when time ran out.
bool Exchange(int in_fd, int out_fd, int err_fd, const std::string& input,
              std::chrono::milliseconds limit, ChildRun& run) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t sent = 0;
  // With nothing to send, the child sees end of file at once.
  if (input.empty()) CloseOpen(in_fd);
  bool finished = true;
  while (out_fd >= 0 || err_fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // poll ignores negative descriptors and leaves their revents at 0, so closed streams can keep
    // their slots.
    pollfd fds[3] = {{in_fd, POLLOUT, 0}, {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    if (left.count() <= 0 || poll(fds, 3, static_cast<int>(left.count())) < 0) {
      finished = false;
      break;
    }
    // Any event counts, not just POLLOUT: when the child has closed its input, the write fails and
    // the branch below closes this end.
    if (in_fd >= 0 && fds[0].revents != 0) {
      ssize_t n = write(in_fd, input.data() + sent, input.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 || sent == input.size()) CloseOpen(in_fd);
    }
    int* readers[2] = {&out_fd, &err_fd};
    std::string* sinks[2] = {&run.out, &run.err};
    for (int i = 0; i < 2; ++i) {
      // Slot 0 is the input, so reader i sits at i + 1. A hang-up also sets revents; read then
      // returns 0 once the pipe is empty, and the stream is closed.
      if (*readers[i] < 0 || fds[i + 1].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(*readers[i], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        CloseOpen(*readers[i]);
      }
    }
  }
  for (int* fd : {&in_fd, &out_fd, &err_fd}) CloseOpen(*fd);
  return finished;
}

// In the child: the three pipes in place, SIGPIPE at its default, then `start`.
[[noreturn]] void StartChild(int in[2], int out[2], int err[2],
                             const std::function<void()>& start) {
  dup2(in[0], STDIN_FILENO);
  dup2(out[1], STDOUT_FILENO);
  dup2(err[1], STDERR_FILENO);
  // O_CLOEXEC acts only on exec, which RunInChild's body need not reach. A leftover copy of in[1]
  // would keep the child's own input from ever ending. The comparison also skips the -1 that
  // unread_output leaves in out[0].
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
    if (fd > STDERR_FILENO) close(fd);
  }
  // An ignored signal stays ignored across exec, and Run has set SIGPIPE to ignored in the parent.
  signal(SIGPIPE, SIG_DFL);
  start();
  // _exit skips the exit handlers copied from the test program, and stdio buffers are not flushed:
  // a body that prints through stdio must flush by itself.
  _exit(0);
}

// Forks a child that runs `start` with its standard streams on pipes, and collects its run.
ChildRun Run(const std::function<void()>& start, const std::string& input, bool unread_output,
             std::chrono::milliseconds limit) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return {};
  }
  // Closed before the fork, so that no process holds a reading end and the child's writes to
  // standard output fail from the first one.
  if (unread_output) CloseOpen(out[0]);
  // A child that stops reading its input must not end the test program.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) StartChild(in, out, err, start);
  // The parent must drop the child's ends: while it held a writing end itself, the outputs would
  // never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);

  ChildRun run;
  // Finished means that both outputs closed, not that the process ended. Exchange runs even after
  // a failed fork, because it closes the remaining pipe ends.
  bool finished = Exchange(in[1], out[0], err[0], input, limit, run) && pid > 0;
  if (pid > 0 && !finished) kill(pid, SIGKILL);
  int status = 0;
  // waitpid comes before the test of finished, so a killed child is reaped too; its status stays
  // -1 and its signal 0.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && finished) {
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  return run;
}

// `argv` as the null-ended array exec wants; it points into `argv`.
std::vector<char*> ExecArgs(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

// Starts `argv` with standard input from /dev/null and the file actions `redirect` adds;
// returns -1 when it cannot start.
pid_t SpawnWith(const std::vector<std::string>& argv,
                const std::function<void(posix_spawn_file_actions_t&)>& redirect) {
  std::vector<char*> args = ExecArgs(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  redirect(actions);
  pid_t pid = -1;
  // args[0] must be a path, since posix_spawn does not search PATH. The pid is unspecified after a
  // failure, hence the reset to -1.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  int port = -1;
  // Binding to port 0 lets the kernel choose; getsockname reads the choice back into address.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

bool WaitForPort(int port, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Each attempt takes a new socket, because the state of one whose connect failed is
    // unspecified.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(port);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

pid_t SpawnProgram(const std::vector<std::string>& argv, const std::string& output_path) {
  return SpawnWith(argv, [&](posix_spawn_file_actions_t& actions) {
    posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Must follow the open above: descriptor 2 copies whatever 1 is at that moment, and both then
    // share one file offset.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  });
}

int RunProgram(const std::vector<std::string>& argv, const std::string& output_path) {
  pid_t pid = SpawnProgram(argv, output_path);
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

pid_t SpawnWithOutputPipe(const std::vector<std::string>& argv, const std::string& err_path,
                          int& out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = SpawnWith(argv, [&](posix_spawn_file_actions_t& actions) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
  });
  // Only the child may keep the writing end, or the reader would never see end of file. The
  // reading end belongs to the caller from here on, even when the pid is -1.
  close(fds[1]);
  out = fds[0];
  return pid;
}

void StopProgram(pid_t pid) {
  // Covers the -1 of a failed start: kill with 0 or -1 would signal a whole group or every process
  // it may reach.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

ChildRun RunChild(const std::vector<std::string>& argv, const ChildOptions& options) {
  // Prepared before the fork: the child only changes folder and starts the program.
  std::vector<char*> args = ExecArgs(argv);
  std::vector<char*> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!options.drop_variable || !options.drop_variable(*entry)) env.push_back(*entry);
  }
  // A copy, because env needs writable strings that live until the exec. An added name that is
  // also inherited appears twice unless drop_variable removes the inherited entry.
  std::vector<std::string> added = options.add_variables;
  for (auto& entry : added) env.push_back(entry.data());
  env.push_back(nullptr);
  auto start = [&] {
    // Exit status 126 means the folder could not be entered, 127 below that the program could not
    // be started.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.before_exec) options.before_exec();
    execve(args[0], args.data(), env.data());
    _exit(127);
  };
  return Run(start, options.input, options.unread_output, options.limit);
}

ChildRun RunInChild(const std::function<void()>& body) {
  return Run(body, "", false, std::chrono::minutes(1));
}

}  // namespace pavlet
