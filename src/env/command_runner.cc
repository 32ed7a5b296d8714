#include "env/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <thread>

#include "common/files.h"
#include "common/format.h"
#include "common/strings.h"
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
  struct stat info{};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file `program` runs: itself when it holds a "/", else the first executable file of that
// name in an absolute PATH entry. Empty and relative entries are skipped: they name folders that
// depend on where the plug-in happens to be.
Result<std::string> FindProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* search = getenv("PATH");
  std::string_view rest = search != nullptr ? search : kDefaultSearchPath;
  while (!program.empty()) {  // an empty name is in no folder
    const auto colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (entry.starts_with('/')) {
      std::string candidate = JoinPath(std::string(entry), program);
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return Errorf("fork/exec %s: %s", program, ErrnoText(ENOENT));
}

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// Longer limits are taken as this one, which keeps the deadline within the clock's range.
constexpr std::int64_t kLongestLimit = std::int64_t{100} * 365 * 24 * 3600;

// How long a wait may last: until the deadline (none without one), never past the range of
// poll's count of milliseconds; at most `slice` when the child's end cannot be watched.
int WaitMilliseconds(const Deadline& deadline, int slice) {
  if (!deadline) return slice;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
  const std::int64_t cap = slice < 0 ? std::numeric_limits<int>::max() : slice;
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, cap));
}

Result<int> WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Errorf("wait: %s", ErrnoText(errno));
  }
  return status;
}

// Waits until the child itself has ended and returns its wait status, or no status when the
// deadline passes first. While `fd` is open the child's output is collected from it; a process
// the child left running in the background may hold that stream open for good, and its later
// output is not waited for. The child's end is watched through a process descriptor, so the wait
// ends the moment it does; a kernel without them is looked at every 50 ms instead.
Result<std::optional<int>> AwaitExit(pid_t pid, int fd, CommandOutput& output,
                                     const Deadline& deadline) {
  bool open_stream = fd >= 0;
  if (open_stream) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const Descriptor ended(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  const int slice = ended.valid() ? -1 : 50;
  for (;;) {
    if (!open_stream && !deadline) {
      auto status = WaitFor(pid);
      if (!status.ok()) return status.err();
      return status.value();
    }
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (open_stream) ReadAvailable(fd, output);
      return status;
    }
    if (done < 0 && errno != EINTR) return Errorf("wait: %s", ErrnoText(errno));
    if (deadline && Clock::now() >= *deadline) return std::nullopt;
    pollfd ready[2] = {{open_stream ? fd : -1, POLLIN, 0}, {ended.get(), POLLIN, 0}};
    poll(ready, 2, WaitMilliseconds(deadline, slice));
    if (open_stream && ready[0].revents != 0) open_stream = ReadAvailable(fd, output);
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
  if (ProcessGroupHasLiveMembers(leader)) {
    kill(-leader, SIGKILL);
    // A member dies of SIGKILL when it is next scheduled; on a busy machine that takes a moment.
    const auto kill_end = Clock::now() + std::chrono::seconds(1);
    while (ProcessGroupHasLiveMembers(leader) && Clock::now() < kill_end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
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

// Variables that make a shell, the dynamic loader, the C library or an interpreter read code or
// data of their choosing: sudo's default list of variables it deletes, and the C library's own
// list of variables it ignores in a set-user-ID program. Blank-separated, with a blank at both
// ends.
constexpr std::string_view kRunsOtherCode =
    " BASH_ENV ENV SHELLOPTS BASHOPTS PS4 IFS CDPATH GLOBIGNORE FPATH NULLCMD READNULLCMD ZDOTDIR"
    " TMPPREFIX LOCALDOMAIN RES_OPTIONS HOSTALIASES NLSPATH PATH_LOCALE TERMINFO TERMINFO_DIRS"
    " TERMPATH TERMCAP JAVA_TOOL_OPTIONS PERLIO_DEBUG PERLLIB PERL5LIB PERL5OPT PERL5DB PYTHONHOME"
    " PYTHONPATH PYTHONINSPECT PYTHONUSERBASE PYTHONSTARTUP RUBYLIB RUBYOPT KRB5_KTNAME"
    " NODE_OPTIONS GCONV_PATH GLIBC_TUNABLES LOCPATH ";
constexpr std::string_view kRunsOtherCodePrefixes[] = {"LD_", "_RLD", "BASH_FUNC_", "KRB5_CONFIG"};

bool RunsOtherCode(std::string_view name, std::string_view value) {
  const std::string listed = " " + std::string(name) + " ";
  return kRunsOtherCode.find(listed) != std::string_view::npos ||
         std::any_of(std::begin(kRunsOtherCodePrefixes), std::end(kRunsOtherCodePrefixes),
                     [name](std::string_view prefix) { return name.starts_with(prefix); }) ||
         value.starts_with("()");  // a shell function exported by an older bash
}

// The absolute entries of a search path, or glibc's default when none is left: an empty or
// relative entry names a folder that depends on where the program happens to be.
std::string AbsoluteEntries(std::string_view search) {
  std::string kept;
  for (std::string_view rest = search; !rest.empty();) {
    const auto colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (entry.starts_with('/')) {
      if (!kept.empty()) kept += ':';
      kept.append(entry);
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return kept.empty() ? kDefaultSearchPath : kept;
}

// The reason in a failure of the trust check on `path` ("open <path>: <reason>").
std::string ReasonOf(const Error& err, const std::string& path) {
  std::string text = err.Text();
  for (const char* verb : {"open ", "read ", "unsafe path "}) {
    const std::string prefix = verb + path + ": ";
    if (text.starts_with(prefix)) return text.substr(prefix.size());
  }
  return text;
}

// Closes every descriptor from 3 up but `keep_a` and `keep_b`. Runs in the child between fork and
// exec: system calls only.
void CloseAllBut(int keep_a, int keep_b) {
  if (keep_a > keep_b) std::swap(keep_a, keep_b);
  int from = STDERR_FILENO + 1;
  for (int keep : {keep_a, keep_b}) {
    if (keep < from) continue;
    if (keep > from) close_range(static_cast<unsigned>(from), static_cast<unsigned>(keep - 1), 0);
    from = keep + 1;
  }
  close_range(static_cast<unsigned>(from), ~0U, 0);
}

// The interpreter line of a script ("#!/bin/sh -e"): the interpreter and its one optional argument,
// read as the kernel reads them; empty when `head` is no script.
std::vector<std::string> InterpreterLine(std::string_view head) {
  if (!head.starts_with("#!")) return {};
  head.remove_prefix(2);
  head = head.substr(0, head.find('\n'));
  head = Trim(head, " \t\r");
  if (head.empty()) return {};
  const std::size_t blank = head.find_first_of(" \t");
  std::vector<std::string> line = {std::string(head.substr(0, blank))};
  if (blank != std::string_view::npos) {
    const std::string_view argument = Trim(head.substr(blank), " \t\r");
    if (!argument.empty()) line.emplace_back(argument);
  }
  return line;
}

// Every signal at its default and none blocked, whatever the agent or the plug-in set: a
// program that finds SIGCHLD ignored cannot wait for its own children either.
void DefaultSignals() {
  struct sigaction standard{};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The child's side of Start: its own process group, the checked working folder, /dev/null and the
// capture pipe as its standard streams, nothing else open but the program and the pipe that
// reports a failed start (both close-on-exec), every signal at its default, and the program
// started from the checked descriptor. System calls only: another thread of the parent may have
// held a lock at the fork.
[[noreturn]] void BecomeProgram(const CheckedProgram& checked, int folder, int output, int report,
                                char** argv, char** envp, pid_t parent) {
  setpgid(0, 0);
  // A plug-in that is killed takes its program along, as a power cut would: otherwise the
  // program goes on changing files under the agent's retry, which the task lock no longer keeps
  // out. The check after catches a parent that died before the request was made.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  DefaultSignals();
  if (fchdir(folder) != 0) {
    const int failure = errno;
    (void)!write(report, &failure, sizeof failure);
    _exit(127);
  }
  const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int null_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_in < 0 || null_out < 0 || dup2(null_in, STDIN_FILENO) < 0 ||
      dup2(output >= 0 ? output : null_out, STDOUT_FILENO) < 0 ||
      dup2(null_out, STDERR_FILENO) < 0) {
    const int failure = errno;
    (void)!write(report, &failure, sizeof failure);
    _exit(127);
  }
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) fcntl(stream, F_SETFD, 0);
  CloseAllBut(checked.file.fd.get(), report);
  fexecve(checked.file.fd.get(), argv, envp);
  const int failure = errno;
  (void)!write(report, &failure, sizeof failure);
  _exit(127);
}

// Starts the checked program in a child and returns its process ID once it runs the program, or
// the reason it could not.
Result<pid_t> Start(const CheckedProgram& checked, int folder, int output, char** argv,
                    char** envp) {
  Pipe report;
  if (pipe2(report.fds, O_CLOEXEC) != 0) return Error::New(ErrnoText(errno));
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return Error::New(ErrnoText(errno));
  if (pid == 0) BecomeProgram(checked, folder, output, report.fds[1], argv, envp, parent);
  setpgid(pid, pid);  // the child does the same; whichever runs first wins the race
  close(report.fds[1]);
  report.fds[1] = -1;
  int failure = 0;
  ssize_t n = 0;
  do {
    n = read(report.fds[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof failure)) {
    (void)WaitFor(pid);
    return Error::New(ErrnoText(failure));
  }
  return pid;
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

std::vector<char*> ChildEnvironment(char** environment, std::string& path_entry) {
  std::vector<char*> kept;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::size_t equals = std::min(text.find('='), text.size());
    const std::string_view name = text.substr(0, equals);
    const std::string_view value = text.substr(std::min(equals + 1, text.size()));
    if (RunsOtherCode(name, value)) continue;
    if (name == "PATH") {
      path_entry = "PATH=" + AbsoluteEntries(value);
      kept.push_back(path_entry.data());
      continue;
    }
    kept.push_back(*entry);
  }
  kept.push_back(nullptr);
  return kept;
}

Result<CheckedProgram> OpenProgram(const std::string& program) {
  auto found = FindProgram(program);
  if (!found.ok()) return found.err();
  auto file = OpenCheckedFile(found.value());
  if (!file.ok()) {
    if (IsUnsafePath(file.err())) return file.err();
    return Errorf("fork/exec %s: %s", program, ReasonOf(file.err(), found.value()));
  }
  CheckedProgram checked;
  checked.path = found.value();
  char head[256];  // the kernel reads no more of an interpreter line either
  const ssize_t length = pread(file.value().fd.get(), head, sizeof head, 0);
  checked.interpreter = InterpreterLine(std::string_view(head, length > 0 ? length : 0));
  if (checked.interpreter.empty()) {
    checked.file = std::move(file.value());
    return checked;
  }
  // A script is handed to its interpreter by its checked path, as the kernel would hand it:
  // scripts find their folder from $0. The interpreter starts from its own checked descriptor.
  if (!checked.interpreter.front().starts_with('/')) {
    return Errorf("fork/exec %s: interpreter %s is not an absolute path", program,
                  checked.interpreter.front());
  }
  auto interpreter = OpenProgram(checked.interpreter.front());
  if (!interpreter.ok()) return interpreter.err();
  if (!interpreter.value().interpreter.empty()) {
    return Errorf("fork/exec %s: interpreter %s is a script", program, checked.interpreter.front());
  }
  checked.file = std::move(interpreter.value().file);
  return checked;
}

Result<CheckedFolder> CheckedWorkingFolder() {
  auto path = CurrentWorkingFolder();
  if (!path.ok()) return Errorf("working folder: %v", path.err());
  auto folder = OpenCheckedFolder(path.value());
  if (!folder.ok()) {
    return Errorf("working folder %s: %s", path.value(), ReasonOf(folder.err(), path.value()));
  }
  return folder;
}

Result<CommandOutput> RunProgram(const CheckedProgram& checked, const std::string& program,
                                 const std::vector<std::string>& args, bool capture,
                                 std::int64_t timeout_seconds) {
  Pipe out;
  if (capture && pipe2(out.fds, O_CLOEXEC) != 0) {
    return Errorf("pipe: %s", ErrnoText(errno));
  }
  // A script's arguments as the kernel would lay them out: interpreter, its argument, the script.
  std::vector<char*> argv;
  if (checked.interpreter.empty()) {
    argv.push_back(const_cast<char*>(program.c_str()));
  } else {
    for (const auto& word : checked.interpreter) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(checked.path.c_str()));
  }
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::string path_entry;
  std::vector<char*> envp = ChildEnvironment(environ, path_entry);
  auto folder = CheckedWorkingFolder();
  if (!folder.ok()) return folder.err();

  auto started =
      Start(checked, folder.value().fd.get(), capture ? out.fds[1] : -1, argv.data(), envp.data());
  if (!started.ok()) return Errorf("fork/exec %s: %v", program, started.err());
  const pid_t pid = started.value();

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
  if (!status.ok()) return status.err();
  if (status.value()) {
    const int wait_status = *status.value();
    result.failure = WaitStatusError(wait_status);
    result.exit_status.reset();
    if (WIFEXITED(wait_status)) result.exit_status = WEXITSTATUS(wait_status);
  } else {
    result.exit_status.reset();
    EndProcessGroup(pid);
    result.failure = Errorf("timed out after %d s", timeout_seconds);
  }
  return result;
}

Result<CommandOutput> RunCommand(const std::string& program, const std::vector<std::string>& args,
                                 bool capture, std::int64_t timeout_seconds) {
  auto checked = OpenProgram(program);
  if (!checked.ok()) return checked.err();
  return RunProgram(checked.value(), program, args, capture, timeout_seconds);
}

}  // namespace pavlet
