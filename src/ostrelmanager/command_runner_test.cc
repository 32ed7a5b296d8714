#include "ostrelmanager/command_runner.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/temp_dir.h"

namespace pavlet {
namespace {

TEST(CommandRunnerTest, CapturesOnlyStandardOutput) {
  auto run = RunCommand("/bin/bash", {"-c", "read -r x; echo out:$x; echo err >&2"}, true);
  ASSERT_TRUE(run.ok()) << run.err.Text();
  EXPECT_EQ(run.value.output, "out:\n");  // standard input is /dev/null, standard error dropped
}

TEST(CommandRunnerTest, BackgroundChildrenDoNotHoldTheRunOpen) {
  // The script ends at once but leaves a process holding its output stream for a while.
  auto started = std::chrono::steady_clock::now();
  auto run = RunCommand("/bin/bash", {"-c", "echo first; (sleep 20; echo late) & echo last"}, true);
  ASSERT_TRUE(run.ok()) << run.err.Text();
  EXPECT_EQ(run.value.output, "first\nlast\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(CommandRunnerTest, FailuresNameTheirCause) {
  EXPECT_EQ(RunCommand("/bin/bash", {"-c", "exit 3"}, false).err.Text(), "exit status 3");
  EXPECT_EQ(RunCommand("bash", {"-c", "kill -TERM $$"}, false).err.Text(), "signal: Terminated");
  EXPECT_EQ(RunCommand("/no/such/program", {}, false).err.Text(),
            "fork/exec /no/such/program: no such file or directory");
}

}  // namespace
}  // namespace pavlet
