/*
 * Checks how JSON values map to log levels: known words in any case, and INFO for the rest.
 */
#include "logger/level.h"

#include <gtest/gtest.h>

#include "common/json.h"

namespace pavlet::logger {
namespace {

TEST(LevelTest, LevelsReadFromJSONIgnoreCaseAndOuterBlanksOnly) {
  const struct {
    Json raw;
    // A reference suffices because the accessors return objects with static lifetime.
    const LogLevel& want;
  } cases[] = {
      {"debug", DebugLevel()},
      {"OFF", Off()},
      {"Fatal", FatalLevel()},
      {"trace", TraceLevel()},
      {"warn", WarnLevel()},
      {"error", ErrorLevel()},
      {" DEBUG ", InfoLevel()},  // blanks inside the quotes
      {"de bug", InfoLevel()},
      {"WARNING", InfoLevel()},
      {5, InfoLevel()},
      {nullptr, InfoLevel()},
      {Json::object(), InfoLevel()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LogLevelFromJSON(c.raw), c.want) << c.raw.dump();
  }
}

}  // namespace
}  // namespace pavlet::logger
