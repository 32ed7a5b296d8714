#include "ostrelmanager/command_runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace pavlet {
namespace {

TEST(CommandRunnerTest, CapturesOnlyStandardOutput) {
  auto run = RunCommand("/bin/bash", {"-c", "read -r x; echo out:$x; echo err >&2"}, true);
  ASSERT_TRUE(run.ok()) << run.err.Text();
  EXPECT_EQ(run.value.output, "out:\n");  // standard input is /dev/null, standard error dropped
}

TEST(CommandRunnerTest, BackgroundChildrenDoNotHoldTheRunOpen) {
  // The script ends at once but leaves a process holding its output stream for a while: a run
  // that waited for the stream to close would also capture "late".
  auto run = RunCommand("/bin/bash", {"-c", "echo first; (sleep 20; echo late) & echo last"}, true);
  ASSERT_TRUE(run.ok()) << run.err.Text();
  EXPECT_EQ(run.value.output, "first\nlast\n");
}

TEST(CommandRunnerTest, FailuresNameTheirCause) {
  EXPECT_EQ(RunCommand("/bin/bash", {"-c", "exit 3"}, false).err.Text(), "exit status 3");
  EXPECT_EQ(RunCommand("bash", {"-c", "kill -TERM $$"}, false).err.Text(), "signal: Terminated");
  EXPECT_EQ(RunCommand("/no/such/program", {}, false).err.Text(),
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
  // "finished"; the limits never end a run early.
  struct Case {
    const char* name;
    const char* trap;
    std::chrono::seconds at_least;
  } cases[] = {
      {"stops on SIGTERM", "", std::chrono::seconds(1)},
      {"ignores SIGTERM", "trap '' TERM; ", std::chrono::seconds(1 + kCommandKillGraceSeconds)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string group_file = dir.Path("group");
    const std::string finished_file = dir.Path("finished");
    const std::string script = std::string(c.trap) + "echo $$ > " + group_file +
                               "; sleep 30 & sleep 30; echo never; touch " + finished_file;
    auto started = std::chrono::steady_clock::now();
    auto run = RunCommand("/bin/bash", {"-c", script}, true, 1);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.err.Text(), "timed out after 1 s") << c.name;
    EXPECT_EQ(run.value.output, "") << c.name;
    EXPECT_GE(took, c.at_least) << c.name;
    EXPECT_FALSE(std::ifstream(finished_file).good()) << c.name;
    const pid_t group = RecordedGroup(group_file);
    ASSERT_GT(group, 0) << c.name;
    EXPECT_FALSE(ProcessGroupHasLiveMembers(group)) << c.name;
  }
}

TEST(CommandRunnerTest, ProgramsThatEndInTimeKeepTheirBackgroundProcesses) {
  auto run = RunCommand("/bin/bash", {"-c", "sleep 30 & echo $!"}, true, 5);
  ASSERT_TRUE(run.ok()) << run.err.Text();
  const pid_t background = std::stoi(run.value.output);
  EXPECT_EQ(kill(background, 0), 0);  // still running: only a time limit stops a group
  kill(background, SIGKILL);
  // A failure within the limit is reported as itself, not as a time-out.
  EXPECT_EQ(RunCommand("/bin/bash", {"-c", "exit 4"}, false, 5).err.Text(), "exit status 4");
}

}  // namespace
}  // namespace pavlet
