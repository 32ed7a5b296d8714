/*
 * Checks that a Result keeps values and errors apart, and that misuse ends the process. The death
 * tests run their statement in a child process and match what it prints to standard error.
 */
#include "common/error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pavlet {
namespace {

Result<std::string> Named(bool fail) {
  if (fail) return Error::New("no name");
  return "name";
}

TEST(ResultTest, HoldsAValueOrAnError) {
  auto named = Named(false);
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named.value(), "name");
  auto failed = Named(true);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.err().Text(), "no name");
  EXPECT_EQ(failed.value_or("fallback"), "fallback");

  // A value that is itself "nothing" is still a value, not a missing one.
  Result<std::optional<int>> nothing = std::nullopt;
  ASSERT_TRUE(nothing.ok());
  EXPECT_FALSE(nothing.value().has_value());
}

TEST(ResultDeathTest, ReadingAFailedValueOrMakingOneFromNoErrorStops) {
  // Asking ok() first satisfies builds with checked results, so the stop comes from the error
  // itself and not from an unasked read.
  EXPECT_DEATH(
      {
        auto failed = Named(true);
        (void)failed.ok();
        (void)failed.value();
      },
      "the value of a failed result was read \\(no name\\)");
  EXPECT_DEATH({ Result<int> made = Error(); }, "made from an empty error");
}

}  // namespace
}  // namespace pavlet
