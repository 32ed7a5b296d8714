/*
 * Formats, parses and shifts one instant, 1709659812, so the expected texts can be compared with
 * each other; the zero time is checked besides.
 */
#include "common/timeutil.h"

#include <gtest/gtest.h>

namespace pavlet {
namespace {

TEST(TimeTest, RFC3339Forms) {
  EXPECT_EQ(FormatRFC3339Nano(Time{}), "0001-01-01T00:00:00Z");
  EXPECT_TRUE(Time{}.IsZero());
  Time t{1709659812, 0, 0};  // 2024-03-05T17:30:12Z
  EXPECT_EQ(FormatRFC3339Nano(t), "2024-03-05T17:30:12Z");
  t.nanos = 500000000;
  EXPECT_EQ(FormatRFC3339Nano(t), "2024-03-05T17:30:12.5Z");
  t.nanos = 123456789;
  // West of UTC by four and a half hours: 17:30 is shown as 13:00.
  t.offset = -(4 * 3600 + 30 * 60);
  EXPECT_EQ(FormatRFC3339Nano(t), "2024-03-05T13:00:12.123456789-04:30");
  EXPECT_EQ(FormatRFC3339Seconds(Time{1709659812, 7, 0}), "2024-03-05T17:30:12Z");
}

TEST(TimeTest, ParsesRFC1123WithNumericZone) {
  auto parsed = ParseRFC1123Z("Tue, 05 Mar 2024 19:30:12 +0200");
  ASSERT_TRUE(parsed.ok()) << parsed.err().Text();
  EXPECT_EQ(parsed.value().seconds, 1709659812);
  EXPECT_EQ(parsed.value().offset, 7200);
  // An empty text, a zone name in place of digits, and an unknown month in an otherwise valid
  // layout.
  for (const char* bad : {"", "Tue, 05 Mar 2024 19:30:12 UTC", "Tue, 05 Foo 2024 19:30:12 +0000"}) {
    EXPECT_FALSE(ParseRFC1123Z(bad).ok()) << bad;
  }
}

TEST(TimeTest, LocalTimeFollowsTZ) {
  // TZ belongs to the whole process, so it is removed again below; tzset makes the C library read
  // each change.
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  Time local = ToLocal(Time{1709659812, 0, 0});
  EXPECT_EQ(local.offset, 5 * 3600 + 1800);
  EXPECT_EQ(FormatRFC3339Nano(local), "2024-03-05T23:00:12+05:30");
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace pavlet
