/*
 * Runs a program as a child process and returns its two outputs, exit status and log. RunPlugin
 * writes the configuration, takes the shared lock, creates three pipes and forks; the child
 * becomes the program in ExecPlugin while the parent trades data with it in Exchange. The verdict
 * of Exchange then decides whether the child is killed before it is reaped, and only after that is
 * the log read and checked for secrets.
 */
#include "support/plugin_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/installer_guard_lock.h"
#include "support/log_secrets.h"

extern char** environ;

namespace pavlet {
namespace {

constexpr auto kTimeLimit = std::chrono::seconds(60);

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Each name carries its "=", so "http_proxy=x" matches but "http_proxy_old=x" does not; both
// spellings are listed because the comparison is case-sensitive.
bool IsProxyVariable(const char* entry) {
  static constexpr const char* kNames[] = {
      "http_proxy=", "https_proxy=", "all_proxy=", "no_proxy=",
      "HTTP_PROXY=", "HTTPS_PROXY=", "ALL_PROXY=", "NO_PROXY="};
  for (const char* name : kNames) {
    if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
  }
  return false;
}

std::vector<char*> ChildEnvironment() {
  std::vector<char*> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!IsProxyVariable(*entry)) env.push_back(*entry);
  }
  env.push_back(nullptr);
  return env;
}

// In the child: the three pipes in place, the working folder, then the program.
[[noreturn]] void ExecPlugin(int in[2], int out[2], int err[2], const std::string& cwd,
                             std::vector<char*>& argv, std::vector<char*>& env) {
  // dup2 clears close-on-exec on the copies, so the three standard streams survive execve although
  // the pipes were opened with O_CLOEXEC.
  dup2(in[0], STDIN_FILENO);
  dup2(out[1], STDOUT_FILENO);
  dup2(err[1], STDERR_FILENO);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
  if (chdir(cwd.c_str()) != 0) _exit(126);
  execve(argv[0], argv.data(), env.data());
  // Reached only when execve fails; _exit skips the exit handlers and buffered output copied from
  // the test process.
  _exit(127);
}

// The -1 left behind turns a second call into a no-op and makes poll ignore that slot.
void CloseOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Feeds `request` and drains both outputs until the child closes them or time runs out; closes
// the three descriptors in any case.
bool Exchange(int in_fd, int out_fd, int err_fd, const std::string& request, PluginRun& run) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  std::size_t sent = 0;
  if (request.empty()) CloseOpen(in_fd);
  bool finished = true;
  while (out_fd >= 0 || err_fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fds[3] = {{in_fd, POLLOUT, 0}, {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    // The cast truncates, so 0.4 ms left counts as 0 and ends the run as unfinished.
    if (left.count() <= 0 || poll(fds, 3, static_cast<int>(left.count())) < 0) {
      finished = false;
      break;
    }
    if (in_fd >= 0 && fds[0].revents != 0) {
      ssize_t n = write(in_fd, request.data() + sent, request.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
      // Closing gives the child its end of input; after a failed write the outputs are still
      // drained.
      if (n < 0 || sent == request.size()) CloseOpen(in_fd);
    }
    int* readers[2] = {&out_fd, &err_fd};
    std::string* sinks[2] = {&run.out, &run.err};
    for (int i = 0; i < 2; ++i) {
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

}  // namespace

PluginRun RunPlugin(const std::string& files_dir, const std::string& config,
                    const std::string& request, const std::string& cwd,
                    const std::string& program) {
  const std::string config_path = files_dir + "/pavlet_agent_plugin_cfg.json";
  const std::string log_path = files_dir + "/pavlet_agent_plugin.log";
  std::ofstream(config_path, std::ios::binary | std::ios::trunc) << config;
  InstallerGuardLock lock(InstallerGuardLock::Mode::kShared);

  std::string exe = program;
  std::vector<char*> argv = {exe.data(), const_cast<char*>(config_path.c_str()),
                             const_cast<char*>(log_path.c_str()), nullptr};
  std::vector<char*> env = ChildEnvironment();
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return {};
  }
  // A plug-in that stops reading its input must not end the test program.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) ExecPlugin(in, out, err, cwd, argv, env);
  // The parent must drop its copies of the child's ends: with out[1] still open here, reading
  // out[0] would never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);

  PluginRun run;
  bool finished = Exchange(in[1], out[0], err[0], request, run) && pid > 0;
  if (pid > 0 && !finished) kill(pid, SIGKILL);
  int status = 0;
  // waitpid also reaps a killed child, but the status is stored only for a finished run that
  // exited normally.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && finished && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  run.log = ReadFile(log_path);
  ExpectNoSecretsIn(run.log, RunSecrets(config, request));
  return run;
}

}  // namespace pavlet
