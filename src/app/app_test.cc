/*
 * Runs the application in memory and checks where an argument list leads: to the default action,
 * to a printed answer or to a usage error. RunApp is the one way in: it parses the arguments,
 * calls Create with a string stream as the output, and records what happened in an Outcome. The
 * tests then compare that record with what they expect, mostly over tables of argument lists.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "app/metadata.h"

namespace pavlet::app {
namespace {

struct Outcome {
  // Unset when `execute` never ran; a run with no arguments left holds an empty vector instead, so
  // the two can be told apart.
  std::optional<std::vector<std::string>> executed;  // the arguments `execute` received
  std::string out;
  bool closed = false;
  Error err;
};

Outcome RunApp(std::vector<std::string> args, Error execute_err = Error()) {
  // Must come before Create, which builds the application from this metadata.
  SetBuildInfo(
      BuildInfo{"Tue, 05 Mar 2024 17:30:12 +0000", "0123456789abcdef0123456789abcdef01234567"});
  Outcome outcome;
  std::ostringstream out;
  // The parser takes element 0 as the program path, so without this the first argument of each
  // case would be swallowed.
  args.insert(args.begin(), "/opt/plugin/pavlet-plugin");
  // Both lambdas write to locals by reference, so they must not be called after RunApp returns.
  outcome.err = Create(
      [&](const std::vector<std::string>& rest) {
        outcome.executed = rest;
        return execute_err;
      },
      ParseCommandLine(args), Console{&out, [&] { outcome.closed = true; }});
  outcome.out = out.str();
  return outcome;
}

TEST(AppTest, FlagsEndAtTheFirstArgument) {
  using Args = std::vector<std::string>;
  // The double dash ends the flags and is dropped, so "--", "-x" leaves "-x"; a single "-" is an
  // ordinary argument and stays. "Version" is a command in first place only.
  struct Case {
    Args args;
    Args executed;
  } cases[] = {
      {Args{}, Args{}},
      {{"cfg.json", "plugin.log"}, {"cfg.json", "plugin.log"}},
      {{"cfg.json", "--bogus", "-h"}, {"cfg.json", "--bogus", "-h"}},
      {{"cfg.json", "Version"}, {"cfg.json", "Version"}},
      {{"--", "-x"}, {"-x"}},
      {{"-", "cfg.json"}, {"-", "cfg.json"}},
  };
  for (const auto& c : cases) {
    Outcome got = RunApp(c.args);
    const std::string args = testing::PrintToString(c.args);
    EXPECT_FALSE(got.err) << args << ": " << got.err.Text();
    // Has to stop the test here, because the next check dereferences the optional.
    ASSERT_TRUE(got.executed.has_value()) << args;
    EXPECT_EQ(*got.executed, c.executed) << args;
    EXPECT_EQ(got.out, "") << args;
  }
}

TEST(AppTest, ExecuteErrorIsTheRunsError) {
  // The text must come back exactly, so adding context to the action's error would fail here.
  Outcome got = RunApp({"cfg.json"}, Error::New("boom"));
  EXPECT_EQ(got.err.Text(), "boom");
}

TEST(AppTest, VersionCommandWritesJSONAndClosesTheOutput) {
  // The second list shows that arguments after the command word do not hand the run to `execute`.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"Version"}, {"Version", "cfg.json", "plugin.log"}}) {
    Outcome got = RunApp(args);
    EXPECT_FALSE(got.err) << got.err.Text();
    EXPECT_FALSE(got.executed.has_value());
    EXPECT_TRUE(got.closed);
    EXPECT_TRUE(got.out.starts_with(R"({"name":"platform-pavlet-plugin.exe",)")) << got.out;
    // Also fixes that no newline follows the JSON.
    EXPECT_TRUE(got.out.ends_with("}")) << got.out;
  }
}

TEST(AppTest, VersionAndHelpFlagsAnswerWithoutRunning) {
  // The number of dashes does not matter: the parser turns "-version" into "--version" and "--v"
  // into "-v".
  for (const char* flag : {"-v", "--version", "-version", "--v"}) {
    Outcome got = RunApp({flag, "cfg.json"});
    EXPECT_FALSE(got.err) << flag;
    EXPECT_FALSE(got.executed.has_value()) << flag;
    // The macro is joined to its neighbours as adjacent literals, so it must expand to a quoted
    // string.
    EXPECT_EQ(got.out, "platform-pavlet-plugin.exe version " PAVLET_PROJECT_VERSION "\n") << flag;
  }
  for (std::vector<std::string> args :
       {std::vector<std::string>{"-h"}, {"--help"}, {"help"}, {"h"}, {"-help", "cfg.json"}}) {
    Outcome got = RunApp(args);
    const std::string shown = testing::PrintToString(args);
    EXPECT_FALSE(got.err) << shown;
    EXPECT_FALSE(got.executed.has_value()) << shown;
    // Help leaves the output open, unlike the version command.
    EXPECT_FALSE(got.closed) << shown;
    EXPECT_NE(got.out.find("platform-pavlet-plugin.exe"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("show help"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("print the version"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("Binary Version Information"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find(PAVLET_COPYRIGHT), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("pavlet-plugin(1)"), std::string::npos) << got.out;
  }
}

TEST(AppTest, HelpForOneCommand) {
  Outcome got = RunApp({"help", "Version"});
  EXPECT_FALSE(got.err);
  EXPECT_NE(got.out.find("Binary Version Information"), std::string::npos) << got.out;
  // This phrase belongs to the general help, so its absence shows that only the one topic was
  // printed.
  EXPECT_EQ(got.out.find("print the version"), std::string::npos) << got.out;

  got = RunApp({"help", "nothing"});
  EXPECT_EQ(got.err.Text(), "No help topic for 'nothing'");
}

TEST(AppTest, UnknownFlagIsIncorrectUsage) {
  // "-vx" is not "-v" plus "x": a name of two letters becomes the single unknown flag "--vx".
  for (std::vector<std::string> args :
       {std::vector<std::string>{"-x"}, {"--bogus", "cfg.json"}, {"-vx"}}) {
    Outcome got = RunApp(args);
    const std::string shown = testing::PrintToString(args);
    // The expected output below is built from the error's text, so there has to be one.
    ASSERT_TRUE(got.err) << shown;
    EXPECT_FALSE(got.executed.has_value()) << shown;
    EXPECT_TRUE(got.out.starts_with("Incorrect Usage. " + got.err.Text() + "\n\n")) << got.out;
    EXPECT_NE(got.out.find("show help"), std::string::npos) << got.out;
  }
}

}  // namespace
}  // namespace pavlet::app
