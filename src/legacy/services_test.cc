/*
 * Checks the growing-delay retry and the systemctl helpers against a FakeEnv, which records sleeps
 * and commands instead of performing them. The retry tests count the calls of a step that fails a
 * set number of times and compare the waits and log lines. The systemctl test scripts the result
 * of each command and compares the exact commands run.
 */
#include "legacy/services.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/format.h"
#include "fakes/capture_log.h"
#include "fakes/fake_env.h"

namespace pavlet {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// With kMax as factor, 2 * kMax overflows and is held at kMax, and so is the next product. With
// kMin / 2, the second wait is 2 * (kMin / 2), exactly kMin; multiplying that by the negative
// factor overflows upwards and is held at kMax.
TEST(GrowingDelayRetryTest, AttemptsWaitsAndGivingUp) {
  struct Case {
    std::string name;
    std::int64_t count, factor;
    int failures;  // the step fails this many times, then succeeds
    int want_tries;
    std::vector<std::int64_t> want_sleeps;
    bool want_gave_up;
    // Compared only when the retry gave up. Attempts count from 0, so four tries end with attempt
    // 3.
    std::int64_t want_attempt;
  } cases[] = {
      {"succeeds on the third try", 2, 3, 2, 3, {2, 6}, false, 0},
      {"count 0 tries once, no wait", 0, 5, 9, 1, {}, true, 0},
      {"negative count never tries", -1, 5, 9, 0, {}, false, 0},
      {"factor 0: later waits are 0", 3, 0, 9, 4, {2, 0, 0}, true, 3},
      {"factor 1: every wait is 2", 3, 1, 9, 4, {2, 2, 2}, true, 3},
      {"huge factor saturates", 3, kMax, 9, 4, {2, kMax, kMax}, true, 3},
      {"huge negative factor saturates both ways", 3, kMin / 2, 9, 4, {2, kMin, kMax}, true, 3},
  };
  for (const auto& c : cases) {
    CaptureLog capture;
    FakeEnv env;
    int tries = 0;
    auto outcome = RunWithGrowingDelay(
        {c.count, c.factor, "ErrCode", "retrying after %v seconds retrycount %v"},
        [&] { return ++tries > c.failures ? Error() : Errorf("try %d failed", tries); }, env,
        *capture.log, "tx");
    std::vector<std::int64_t> sleeps;
    // Calls returns the matching entries without the prefix, so what is left parses as a number.
    for (const auto& sleep : env.Calls("sleep ")) sleeps.push_back(std::stoll(sleep));
    EXPECT_EQ(tries, c.want_tries) << c.name;
    EXPECT_EQ(sleeps, c.want_sleeps) << c.name;
    EXPECT_EQ(outcome.gave_up, c.want_gave_up) << c.name;
    if (c.want_gave_up) {
      EXPECT_EQ(outcome.attempt, c.want_attempt) << c.name;
      EXPECT_EQ(outcome.last.Text(), Sprintf("try %d failed", c.want_tries)) << c.name;
    }
    // One log line for each wait: the last failure is handed back in the outcome and not logged by
    // the retry.
    EXPECT_EQ(capture.Lines().size(), c.want_sleeps.size()) << c.name << capture.Dump();
  }
}

// The message gets the delay first and the attempt second: 2 with attempt 0, then 2 * 3 = 6 with
// attempt 1.
TEST(GrowingDelayRetryTest, LogsDelayThenAttempt) {
  CaptureLog capture;
  FakeEnv env;
  int tries = 0;
  RunWithGrowingDelay(
      {2, 3, "ErrCode", "retrying after %v seconds retrycount %v"},
      [&] { return ++tries > 2 ? Error() : Error::New("down"); }, env, *capture.log, "tx");
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("ERROR  ErrCode retrying after 2 seconds retrycount 0"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("ERROR  ErrCode retrying after 6 seconds retrycount 1"),
            std::string::npos)
      << lines[1];
}

TEST(SystemctlServicesTest, VerbsOrderAndStopAtFirstFailure) {
  FakeEnv env;
  // The first unit in the list fails, so the scheduler unit must not be stopped at all.
  env.Fail("run systemctl stop OstrelRUVOCTL.service", "exit status 5");
  env.OnRunSucceeds("systemctl enable OstrelRUVOCTL");
  env.OnRunSucceeds("systemctl enable OstrelScheduler");

  UnitFailure stopped = StopSystemctlServices(env, kUnitsToStop);
  EXPECT_EQ(stopped.unit, "OstrelRUVOCTL.service");
  EXPECT_EQ(stopped.err.Text(), "exit status 5");
  EXPECT_EQ(env.Calls("run "), std::vector<std::string>{"systemctl stop OstrelRUVOCTL.service"});

  // Cleared so that the next comparison sees only the enable commands.
  env.calls.clear();
  UnitFailure enabled = EnableSystemctlServices(env, kUnitsToEnable);
  EXPECT_TRUE(enabled.unit.empty());
  EXPECT_FALSE(enabled.err);
  EXPECT_EQ(env.Calls("run "), (std::vector<std::string>{"systemctl enable OstrelRUVOCTL",
                                                         "systemctl enable OstrelScheduler"}));

  env.calls.clear();
  // An empty list runs nothing and counts as success.
  EXPECT_FALSE(StartSystemctlServices(env, {}).err);
  EXPECT_TRUE(env.calls.empty());
}

}  // namespace
}  // namespace pavlet
