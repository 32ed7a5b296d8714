#include "env/command_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include "common/format.h"
#include "env/env.h"
#include "fakes/cannot_run.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"
#include "harness/child_process.h"

namespace pavlet {
namespace {

TEST(CommandRunnerTest, CapturesOnlyStandardOutput) {
  auto run = RunCommand("/bin/bash", {"-c", "read -r x; echo out:$x; echo err >&2"}, true);
  ASSERT_FALSE(RunFailure(run)) << RunFailure(run).Text();
  EXPECT_EQ(run.value().output, "out:\n");  // standard input is /dev/null, standard error dropped
}

TEST(CommandRunnerTest, BackgroundChildrenDoNotHoldTheRunOpen) {
  // The script ends at once but leaves a process holding its output stream for a while: a run
  // that waited for the stream to close would also capture "late".
  auto run = RunCommand("/bin/bash", {"-c", "echo first; (sleep 20; echo late) & echo last"}, true);
  ASSERT_FALSE(RunFailure(run)) << RunFailure(run).Text();
  EXPECT_EQ(run.value().output, "first\nlast\n");
}

TEST(CommandRunnerTest, FailuresNameTheirCause) {
  EXPECT_EQ(RunFailure(RunCommand("/bin/bash", {"-c", "exit 3"}, false)).Text(), "exit status 3");
  EXPECT_EQ(RunFailure(RunCommand("bash", {"-c", "kill -TERM $$"}, false)).Text(),
            "signal: Terminated");
  EXPECT_EQ(RunFailure(RunCommand("/no/such/program", {}, false)).Text(),
            "fork/exec /no/such/program: no such file or directory");
}

// The process group a script recorded with "echo $$ > FILE".
pid_t RecordedGroup(const std::string& path) {
  std::ifstream in(path);
  pid_t group = 0;
  in >> group;
  return group;
}

TEST(CommandRunnerTest, TimeLimitEndsTheWholeProcessGroup) {
  // The second case ignores SIGTERM (and its sleeping child inherits that), so only SIGKILL
  // after the grace period ends it. A script that ran to its end would leave the file
  // "finished"; the limits never end a run early. A script stopped before it wrote its group
  // (a machine too busy to start it within the limit) proves nothing: it runs again with a
  // longer limit.
  struct Case {
    const char* name;
    const char* trap;
    std::int64_t grace;
  } cases[] = {
      {"stops on SIGTERM", "", 0},
      {"ignores SIGTERM", "trap '' TERM; ", kCommandKillGraceSeconds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::int64_t limit = 1;; limit *= 2) {
      ASSERT_LE(limit, 16) << "the script never got to write its group";
      TempDir dir;
      const std::string group_file = dir.Path("group");
      const std::string finished_file = dir.Path("finished");
      const std::string script = std::string(c.trap) + "echo $$ > " + group_file +
                                 "; sleep 30 & sleep 30; echo never; touch " + finished_file;
      auto started = std::chrono::steady_clock::now();
      auto run = RunCommand("/bin/bash", {"-c", script}, true, limit);
      auto took = std::chrono::steady_clock::now() - started;
      const pid_t group = RecordedGroup(group_file);
      if (group <= 0) continue;
      EXPECT_EQ(RunFailure(run).Text(), Sprintf("timed out after %d s", limit));
      EXPECT_EQ(run.value().output, "");
      EXPECT_GE(took, std::chrono::seconds(limit + c.grace));
      EXPECT_FALSE(std::ifstream(finished_file).good());
      EXPECT_FALSE(ProcessGroupHasLiveMembers(group));
      break;
    }
  }
}

// Whether `pid` names a process that has not ended (a zombie has).
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto state = line.rfind(") ");
  return state != std::string::npos && line[state + 2] != 'Z';
}

// A plug-in that is killed takes its program along, as a power cut would: the program must not
// go on changing files under the agent's retry.
TEST(CommandRunnerTest, AProgramEndsWithTheProcessThatRanIt) {
  TempDir dir;
  const std::string pid_file = dir.Path("pid");
  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    (void)RunCommand("/bin/bash",
                     {"-c", "echo $$ > " + pid_file + ".new && mv " + pid_file + ".new " +
                                pid_file + " && exec sleep 30"},
                     false);
    _exit(0);
  }
  pid_t program = 0;
  for (int i = 0; i < 500 && program == 0; ++i) {
    std::ifstream(pid_file) >> program;
    if (program == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(program, 0);
  EXPECT_TRUE(Running(program));
  kill(runner, SIGKILL);
  waitpid(runner, nullptr, 0);
  for (int i = 0; i < 500 && Running(program); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(Running(program));
  if (Running(program)) kill(program, SIGKILL);
}

TEST(CommandRunnerTest, ProgramsThatEndInTimeKeepTheirBackgroundProcesses) {
  auto run = RunCommand("/bin/bash", {"-c", "sleep 30 & echo $!"}, true, 5);
  ASSERT_FALSE(RunFailure(run)) << RunFailure(run).Text();
  const pid_t background = std::stoi(run.value().output);
  EXPECT_EQ(kill(background, 0), 0);  // still running: only a time limit stops a group
  kill(background, SIGKILL);
  // A failure within the limit is reported as itself, not as a time-out.
  EXPECT_EQ(RunFailure(RunCommand("/bin/bash", {"-c", "exit 4"}, false, 5)).Text(),
            "exit status 4");
  // The longest limit a configuration can give is a limit, not a deadline that overflowed into
  // the past and stops the program at once.
  auto longest = RunCommand("/bin/bash", {"-c", "sleep 0.2; echo done"}, true,
                            std::numeric_limits<std::int64_t>::max());
  ASSERT_FALSE(RunFailure(longest)) << RunFailure(longest).Text();
  EXPECT_EQ(longest.value().output, "done\n");
}

TEST(CommandRunnerTest, KeepsAtMostOneMebibyteOfOutputAndCountsTheRest) {
  auto run = RunCommand("/bin/bash", {"-c", "head -c 1048586 /dev/zero"}, true);
  ASSERT_FALSE(RunFailure(run)) << RunFailure(run).Text();
  EXPECT_EQ(run.value().output.size(), kMaxCommandOutput);
  EXPECT_EQ(run.value().dropped_bytes, 10u);
}

TEST(CommandRunnerTest, ChildrenSeeNoDescriptorBeyondTheStandardThree) {
  // A descriptor the agent might have left open, without close-on-exec.
  const int leaked = dup(STDERR_FILENO);
  ASSERT_GT(leaked, 2);
  auto run = RunCommand("/bin/bash", {"-c", "ls /proc/self/fd"}, true);
  close(leaked);
  ASSERT_FALSE(RunFailure(run)) << RunFailure(run).Text();
  // 0, 1, 2 and the folder listing's own descriptor.
  EXPECT_EQ(run.value().output, "0\n1\n2\n3\n");
}

// Programs are looked up in the absolute entries of PATH only, and run only when trusted.
TEST(CommandRunnerTest, SearchesAbsolutePathEntriesForTrustedPrograms) {
  TempDir dir;
  const std::string here = dir.Write("work/tool", "#!/bin/sh\necho from-work-folder\n");
  const std::string trusted = dir.Write("bin/tool", "#!/bin/sh\necho from-bin\n");
  const std::string open = dir.Write("open/tool", "#!/bin/sh\necho from-open\n");
  for (const auto& path : {here, trusted, open}) ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.Path("open").c_str(), 0777), 0);
  ASSERT_EQ(chdir(dir.Path("work").c_str()), 0);
  ScopedEnv env;

  env.Set("PATH", "::.:work:" + dir.Path("bin"));
  auto run = RunCommand("tool", {}, true);
  ASSERT_FALSE(RunFailure(run)) << RunFailure(run).Text();
  EXPECT_EQ(run.value().output, "from-bin\n");

  env.Set("PATH", ":.");
  EXPECT_EQ(RunFailure(RunCommand("tool", {}, true)).Text(),
            "fork/exec tool: no such file or directory");

  env.Set("PATH", dir.Path("open") + ":" + dir.Path("bin"));
  EXPECT_EQ(RunFailure(RunCommand("tool", {}, true)).Text(),
            "unsafe path " + dir.Path("open") + ": writable by others");
  EXPECT_EQ(RunFailure(RunCommand(open, {}, true)).Text(),
            "unsafe path " + dir.Path("open") + ": writable by others");
  ASSERT_EQ(chdir("/"), 0);
}

// What starts is the file that was checked: a file renamed over its name afterwards does not run.
TEST(CommandRunnerTest, RunsTheCheckedFileEvenWhenItsNameIsReplaced) {
  TempDir dir;
  const std::string tool = dir.Path("bin/tool");
  const std::string other = dir.Path("bin/other");
  std::filesystem::create_directories(dir.Path("bin"));
  std::filesystem::copy_file("/bin/true", tool);
  std::filesystem::copy_file("/bin/false", other);
  auto checked = OpenProgram(tool);
  ASSERT_TRUE(checked.ok()) << checked.err().Text();
  EXPECT_TRUE(checked.value().interpreter.empty());
  ASSERT_EQ(rename(other.c_str(), tool.c_str()), 0);
  auto run = RunProgram(checked.value(), tool, {}, false);
  EXPECT_FALSE(RunFailure(run)) << RunFailure(run).Text();
}

// A script runs under its interpreter, itself checked and started from its descriptor, and gets
// its own path as $0.
TEST(CommandRunnerTest, ScriptsRunUnderTheirCheckedInterpreter) {
  TempDir dir;
  const std::string script = dir.Write("bin/tool", "#!/bin/sh -e\necho \"$0 $1\"\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  auto run = RunCommand(script, {"arg"}, true);
  ASSERT_FALSE(RunFailure(run)) << RunFailure(run).Text();
  EXPECT_EQ(run.value().output, script + " arg\n");

  const std::string interpreter = dir.Path("open/sh");
  std::filesystem::create_directories(dir.Path("open"));
  std::filesystem::copy_file("/bin/sh", interpreter);
  ASSERT_EQ(chmod(dir.Path("open").c_str(), 0777), 0);
  const std::string open_script = dir.Write("bin/open", "#!" + interpreter + "\necho ran\n");
  ASSERT_EQ(chmod(open_script.c_str(), 0755), 0);
  EXPECT_EQ(RunFailure(RunCommand(open_script, {}, true)).Text(),
            "unsafe path " + dir.Path("open") + ": writable by others");
  const std::string relative = dir.Write("bin/relative", "#!sh\necho ran\n");
  ASSERT_EQ(chmod(relative.c_str(), 0755), 0);
  EXPECT_EQ(RunFailure(RunCommand(relative, {}, true)).Text(),
            "fork/exec " + relative + ": interpreter sh is not an absolute path");

  // An ELF program keeps no descriptor of its own open.
  auto listed = RunCommand("/bin/bash", {"-c", "ls /proc/self/fd"}, true);
  ASSERT_FALSE(RunFailure(listed)) << RunFailure(listed).Text();
  EXPECT_EQ(listed.value().output, "0\n1\n2\n3\n");
}

// Variables that make a shell or the loader run code of their own choosing never reach a child.
TEST(CommandRunnerTest, ChildrenGetNoVariableThatRunsOtherCode) {
  TempDir dir;
  const std::string marker = dir.Path("marker");
  const std::string startup = dir.Write("startup.sh", "touch " + marker + "\n");
  ScopedEnv env;
  env.Set("BASH_ENV", startup);
  env.Set("ENV", startup);
  env.Set("SHELLOPTS", "xtrace");
  env.Set("LD_PRELOAD", "/nonexistent.so");
  env.Set("BASH_FUNC_echo%%", "() { touch " + marker + "; }");
  env.Set("PYTHONSTARTUP", startup);
  env.Set("GCONV_PATH", dir.path());
  env.Set("GLIBC_TUNABLES", "glibc.malloc.check=3");
  env.Set("NODE_OPTIONS", "--require " + startup);
  env.Set("PERL5OPT", "-Mstrict");
  env.Set("PATH", ".:/usr/bin::bin:/bin");
  env.Set("LANG", "C.UTF-8");
  env.Set("PAVLET_KEPT", "yes");
  auto run = RunCommand("/bin/bash", {"-c", "echo \"$PAVLET_KEPT\"; env"}, true);
  ASSERT_FALSE(RunFailure(run)) << RunFailure(run).Text();
  const std::string& shown = run.value().output;
  EXPECT_TRUE(shown.starts_with("yes\n")) << shown;
  for (const char* name :
       {"BASH_ENV=", "ENV=", "SHELLOPTS=", "LD_PRELOAD=", "BASH_FUNC_",
        "PYTHONSTARTUP=", "GCONV_PATH=", "GLIBC_TUNABLES=", "NODE_OPTIONS=", "PERL5OPT="}) {
    EXPECT_EQ(shown.find(std::string("\n") + name), std::string::npos) << name;
  }
  EXPECT_NE(shown.find("\nPATH=/usr/bin:/bin\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nLANG=C.UTF-8\n"), std::string::npos) << shown;
  EXPECT_FALSE(std::ifstream(marker).good());
}

// Every variable of the filter, one at a time, and the search path's entries.
TEST(CommandRunnerTest, ChildEnvironmentDropsEveryListedVariableAndRelativeSearchEntries) {
  const std::string dropped[] = {"BASH_ENV",
                                 "ENV",
                                 "SHELLOPTS",
                                 "BASHOPTS",
                                 "PS4",
                                 "IFS",
                                 "CDPATH",
                                 "GLOBIGNORE",
                                 "LOCALDOMAIN",
                                 "RES_OPTIONS",
                                 "HOSTALIASES",
                                 "NLSPATH",
                                 "PATH_LOCALE",
                                 "TERMINFO",
                                 "TERMINFO_DIRS",
                                 "TERMPATH",
                                 "TERMCAP",
                                 "JAVA_TOOL_OPTIONS",
                                 "PERLIO_DEBUG",
                                 "PERLLIB",
                                 "PERL5LIB",
                                 "PERL5OPT",
                                 "PERL5DB",
                                 "FPATH",
                                 "NULLCMD",
                                 "READNULLCMD",
                                 "ZDOTDIR",
                                 "TMPPREFIX",
                                 "PYTHONHOME",
                                 "PYTHONPATH",
                                 "PYTHONINSPECT",
                                 "PYTHONUSERBASE",
                                 "PYTHONSTARTUP",
                                 "RUBYLIB",
                                 "RUBYOPT",
                                 "KRB5_KTNAME",
                                 "KRB5_CONFIG",
                                 "GCONV_PATH",
                                 "GLIBC_TUNABLES",
                                 "LOCPATH",
                                 "NODE_OPTIONS",
                                 "LD_PRELOAD",
                                 "LD_AUDIT",
                                 "_RLD_ROOT",
                                 "BASH_FUNC_f%%"};
  for (const std::string& name : dropped) {
    std::string entry = name + "=x";
    char* environment[] = {entry.data(), nullptr};
    std::string path;
    EXPECT_EQ(ChildEnvironment(environment, path).size(), 1u) << name;
  }

  const struct {
    std::string entry;
    std::string child;  // "" when dropped
  } cases[] = {
      {"LANG=C.UTF-8", "LANG=C.UTF-8"},
      {"PAVLET_ENVIRONMENT=ok", "PAVLET_ENVIRONMENT=ok"},
      {"OLD_FUNCTION=() { :; }", ""},
      {"PATH=/bin", "PATH=/bin"},
      {"PATH=.:/usr/bin::bin:/bin:", "PATH=/usr/bin:/bin"},
      {"PATH=", "PATH=/bin:/usr/bin"},
      {"PATH=.:sbin", "PATH=/bin:/usr/bin"},
  };
  for (const auto& c : cases) {
    std::string entry = c.entry;
    char* environment[] = {entry.data(), nullptr};
    std::string path;
    std::vector<char*> child = ChildEnvironment(environment, path);
    ASSERT_EQ(child.size(), c.child.empty() ? 1u : 2u) << c.entry;
    if (!c.child.empty()) {
      EXPECT_STREQ(child[0], c.child.c_str());
    }
    EXPECT_EQ(child.back(), nullptr);
  }
}

// A program starts with every signal at its default and none blocked, whatever its parent set,
// and not in a working folder another user could change.
TEST(CommandRunnerTest, ChildrenStartWithDefaultSignalsInATrustedWorkingFolder) {
  ChildRun signals = RunInChild([] {
    signal(SIGUSR1, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    auto run = RunCommand("/bin/cat", {"/proc/self/status"}, true);
    if (RunFailure(run)) _exit(3);
    const std::string& status = run.value().output;
    const bool clean = status.find("\nSigBlk:\t0000000000000000\n") != std::string::npos &&
                       status.find("\nSigIgn:\t0000000000000000\n") != std::string::npos;
    _exit(clean ? 0 : 4);
  });
  EXPECT_EQ(signals.status, 0) << signals.err;

  if (geteuid() != 0) PAVLET_CANNOT_RUN("needs root to give a folder to another user");
  TempDir dir;
  const std::string folder = dir.Path("theirs");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  const std::string marker = dir.Path("ran");
  ChildRun refused = RunInChild([&] {
    if (chdir(folder.c_str()) != 0) _exit(2);
    auto run = RunCommand("/bin/touch", {marker}, false);
    if (run.ok()) _exit(3);
    std::fputs(run.err().Text().c_str(), stderr);
    _exit(0);
  });
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.err, "working folder " + folder + ": owned by uid 65534");
  EXPECT_FALSE(std::ifstream(marker).good());
}

}  // namespace
}  // namespace pavlet
