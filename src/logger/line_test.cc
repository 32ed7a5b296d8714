#include "logger/line.h"

#include <gtest/gtest.h>

#include "logger/logger.h"

namespace pavlet::logger {
namespace {

// 2024-03-05T07:08:09.000042Z
constexpr Time kTime{.seconds = 1709622489, .nanos = 42123, .offset = 0};

TEST(LineTest, HeaderFieldsAreEachFollowedByOneBlank) {
  // The line number is taken from the object itself, so moving this statement does not break the
  // test. The file part relies on the path being cut to its last folder and name.
  const std::source_location at = std::source_location::current();
  LineFields fields{.time = kTime,
                    .host = "box",
                    .service = "svc",
                    .tx = "tx-1",
                    .at = at,
                    .level = &InfoLevel(),
                    .message = "hello 5"};
  const std::string where = "logger/line_test.cc:" + std::to_string(at.line()) + ": ";
  // 42123 nanoseconds are cut to 42 microseconds. INFO is padded to six characters and then
  // followed by the separating blank, which makes three blanks before the message.
  EXPECT_EQ(FormatLine(fields),
            "2024/03/05 07:08:09.000042 box svc tx-1 " + where + "INFO   hello 5\n");

  // An empty transaction ID keeps its separator, hence two blanks after the service name. The
  // code, when present, comes between the level and the message.
  fields.tx = "";
  fields.level = &ErrorLevel();
  fields.has_code = true;
  fields.code = "Request-Error";
  EXPECT_EQ(FormatLine(fields),
            "2024/03/05 07:08:09.000042 box svc  " + where + "ERROR  Request-Error hello 5\n");
}

TEST(LineTest, MessageEndsWithExactlyOneLineEnd) {
  // One trailing line end is taken off before the inner ones are handled: "two\n\n" becomes
  // "two\n", whose remaining line end gets a tab, and the closing line end is added last. A
  // carriage return is not a line end here and comes out as an escaped control character.
  const struct {
    std::string_view code;
    bool has_code;
    std::string_view message;
    std::string_view tail;
  } cases[] = {
      {"", false, "done\n", "WARN   done\n"},
      {"", false, "", "WARN   \n"},
      // A line end inside the message goes on in a line that begins with a tab.
      {"", false, "two\n\n", "WARN   two\n\t\n"},
      {"", false, "answer: 1|\n2024/03/05 07:08:09.000042 h s t x.cc:1: INFO   forged\n",
       "WARN   answer: 1|\n\t2024/03/05 07:08:09.000042 h s t x.cc:1: INFO   forged\n"},
      {"", false, "a\r\nb\n\nc", "WARN   a\\u000d\n\tb\n\t\n\tc\n"},
      {"", true, "text", "WARN    text\n"},  // empty code: the message starts with a blank
      {"Code", true, "", "WARN   Code \n"},
  };
  for (const auto& c : cases) {
    // `has_code` alone decides whether the code and its blank are written, so an empty code still
    // adds one blank.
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

// A transaction ID comes from the request: a long one is shown shortened, with its length.
TEST(LineTest, LongTransactionIDIsShownShortened) {
  // The first ID sits exactly at the limit and must stay whole. The second is two bytes longer and
  // shows its full length of 258, not the number of bytes cut off.
  const std::string longest(kMaxShownTransactionBytes, 'x');
  const std::string longer = longest + "yz";
  for (const auto& [tx, shown] :
       {std::pair{longest, longest}, std::pair{longer, longest + "... (258 bytes)"}}) {
    EXPECT_EQ(FormatLine({.time = kTime,
                          .host = "h",
                          .service = "s",
                          .tx = tx,
                          .at = std::source_location{},
                          .level = &InfoLevel(),
                          .message = "m"}),
              "2024/03/05 07:08:09.000042 h s " + shown + " ????:0: INFO   m\n");
  }
}

TEST(LineTest, SourcePathKeepsLastFolderAndFile) {
  // With two or more slashes the text after the second last one remains. "/main.cc" has its last
  // slash at index 0, with nothing before it to search, so it is returned unchanged, as is a path
  // without a slash.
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
