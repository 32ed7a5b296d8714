/*
 * Checks the parsed command line at three levels: how the arguments are split, what a run reads
 * from the result, and which commands may be combined. The cases go through ParseCommandLine, so
 * the queries are tested on flags already brought to their common spelling.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace pavlet::app {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLineTest, FlagsEndAtTheFirstOtherArgument) {
  // In the fourth row "-check" and "--v" change their dashes, and "-x" is no flag because
  // "cfg.json" came before it. In the fifth the value stays attached to its flag, and "--" lets a
  // file name start with a dash.
  struct Case {
    Args args, flags, rest;
  } cases[] = {
      {Args{}, Args{}, Args{}},
      {{"/opt/p/plugin"}, {}, {}},
      {{"plugin", "cfg.json", "p.log"}, {}, {"cfg.json", "p.log"}},
      {{"plugin", "-check", "--v", "-h", "cfg.json", "-x"},
       {"--check", "-v", "-h"},
       {"cfg.json", "-x"}},
      {{"plugin", "--check=a", "--", "-cfg.json"}, {"--check=a"}, {"-cfg.json"}},
      {{"plugin", "-", "x"}, {}, {"-", "x"}},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    // An empty list gives an empty program name, and element 0 must not be read then.
    EXPECT_EQ(line.program, c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(line.flags, c.flags) << testing::PrintToString(c.args);
    EXPECT_EQ(line.rest, c.rest) << testing::PrintToString(c.args);
  }
}

TEST(CommandLineTest, WhatTheRunReads) {
  // Repeating "--check" in either spelling is still a pure check, but adding "-v" is not. An empty
  // first argument gives the default configuration and still lets the log file be the second one.
  struct Case {
    Args args;
    bool check_only;
    std::string config;
    // An empty text differs from null: the argument was given, so HasLogFile() is true.
    const char* log;  // null: no log file argument
  } cases[] = {
      {{"plugin"}, false, "cfg.json", nullptr},
      {{"plugin", "/etc/c.json"}, false, "/etc/c.json", nullptr},
      {{"./bin/plugin", "", "/var/log/p.log"}, false, "cfg.json", "/var/log/p.log"},
      {{"plugin", "c.json", "", "extra"}, false, "c.json", ""},
      {{"plugin", "--check"}, true, "cfg.json", nullptr},
      {{"plugin", "-check", "--check", "/etc/c.json"}, true, "/etc/c.json", nullptr},
      {{"plugin", "--check", "-v"}, false, "cfg.json", nullptr},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.CheckOnly(), c.check_only) << testing::PrintToString(c.args);
    EXPECT_EQ(line.ConfigFile("cfg.json"), c.config) << testing::PrintToString(c.args);
    EXPECT_EQ(line.HasLogFile(), c.log != nullptr) << testing::PrintToString(c.args);
    // LogFile() reads with at(1), which throws when fewer than two arguments are left.
    if (c.log != nullptr) {
      EXPECT_EQ(line.LogFile(), c.log);
    }
  }
}

TEST(CommandLineTest, CommandsThatDoNotGoTogether) {
  // A flag and its command word count alike, so "--check Version" clashes just as "--status -v"
  // does. The "--json --check" row breaks the "--json" rule only, as the number of commands there
  // is one.
  struct Case {
    Args args;
    std::string problem;  // empty: they go together
  } cases[] = {
      {{"plugin", "--status", "--json", "c.json"}, ""},
      {{"plugin", "--check", "-check"}, ""},
      {{"plugin", "c.json", "--json"}, ""},  // after the flags: an argument, not a flag
      {{"plugin", "--json"}, "--json goes with --status only"},
      {{"plugin", "--json", "--check"}, "--json goes with --status only"},
      {{"plugin", "--check", "--status"},
       "--check, --status, --version and --help go alone, one at a time"},
      {{"plugin", "--status", "-v"},
       "--check, --status, --version and --help go alone, one at a time"},
      {{"plugin", "--check", "Version"},
       "--check, --status, --version and --help go alone, one at a time"},
      {{"plugin", "--status", "--help"},
       "--check, --status, --version and --help go alone, one at a time"},
  };
  for (const auto& c : cases) {
    // Compares the whole message, so a change of wording in UsageProblem has to be made here too.
    EXPECT_EQ(ParseCommandLine(c.args).UsageProblem(), c.problem) << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace pavlet::app
