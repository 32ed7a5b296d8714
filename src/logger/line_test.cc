#include "logger/line.h"

#include <gtest/gtest.h>

namespace pavlet::logger {
namespace {

// 2024-03-05T07:08:09.000042Z
constexpr Time kTime{.seconds = 1709622489, .nanos = 42123, .offset = 0};

TEST(LineTest, HeaderFieldsAreEachFollowedByOneBlank) {
  const std::source_location at = std::source_location::current();
  LineFields fields{.time = kTime,
                    .host = "box",
                    .service = "svc",
                    .tx = "tx-1",
                    .at = at,
                    .level = &InfoLevel(),
                    .message = "hello 5"};
  const std::string where = "logger/line_test.cc:" + std::to_string(at.line()) + ": ";
  EXPECT_EQ(FormatLine(fields),
            "2024/03/05 07:08:09.000042 box svc tx-1 " + where + "INFO   hello 5\n");

  fields.tx = "";
  fields.level = &ErrorLevel();
  fields.has_code = true;
  fields.code = "Request-Error";
  EXPECT_EQ(FormatLine(fields),
            "2024/03/05 07:08:09.000042 box svc  " + where + "ERROR  Request-Error hello 5\n");
}

TEST(LineTest, MessageEndsWithExactlyOneLineEnd) {
  const struct {
    std::string_view code;
    bool has_code;
    std::string_view message;
    std::string_view tail;
  } cases[] = {
      {"", false, "done\n", "WARN   done\n"},
      {"", false, "", "WARN   \n"},
      {"", false, "two\n\n", "WARN   two\n\n"},
      {"", true, "text", "WARN    text\n"},  // empty code: the message starts with a blank
      {"Code", true, "", "WARN   Code \n"},
  };
  for (const auto& c : cases) {
    const std::string line = FormatLine({.time = kTime,
                                         .host = "h",
                                         .service = "s",
                                         .tx = "t",
                                         .at = std::source_location{},
                                         .level = &WarnLevel(),
                                         .has_code = c.has_code,
                                         .code = c.code,
                                         .message = c.message});
    EXPECT_EQ(line, "2024/03/05 07:08:09.000042 h s t ????:0: " + std::string(c.tail)) << c.message;
  }
}

TEST(LineTest, SourcePathKeepsLastFolderAndFile) {
  const struct {
    std::string_view path, want;
  } cases[] = {
      {"src/logger/logger_test.cc", "logger/logger_test.cc"},
      {"/home/build/src/app/main.cc", "app/main.cc"},
      {"app/main.cc", "app/main.cc"},
      {"main.cc", "main.cc"},
      {"/main.cc", "/main.cc"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortSourcePath(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace pavlet::logger
