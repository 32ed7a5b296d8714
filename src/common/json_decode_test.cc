/*
 * Pins down what the two JSON entry points accept and the exact error text they give otherwise.
 * ParseFirstJSONValue builds one value and ignores whatever comes after it, while
 * ParseWholeJSONValue also refuses leftover text other than white space. Most checks are tables
 * walked by a loop. A successful result is expected to have an empty error text, so one comparison
 * can cover success and failure.
 */
#include "common/json_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace pavlet {
namespace {

std::string Nested(int depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// The object case starts {"a":{{ and so breaks the grammar at its third brace, yet the depth error
// is expected: the limit must win over the syntax error.
TEST(JSONDepthTest, RefusesOnlyNestingBeyondTheLimit) {
  struct Case {
    std::string name;
    std::string text;
    bool refused;
  } cases[] = {
      {"at the limit", Nested(kMaxJSONDepth), false},
      {"one deeper", Nested(kMaxJSONDepth + 1), true},
      {"objects count too", std::string(kMaxJSONDepth + 1, '{').insert(1, "\"a\":"), true},
      {"brackets inside strings do not count",
       "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", false},
      {"what follows the first value is not read", "[1] " + Nested(kMaxJSONDepth + 1), false},
      {"a scalar first value", "\"x\" " + Nested(kMaxJSONDepth + 1), false},
      {"a megabyte of open brackets", std::string(1 << 20, '['), true},
  };
  for (const auto& c : cases) {
    auto parsed = ParseFirstJSONValue(c.text);
    if (c.refused) {
      EXPECT_EQ(parsed.err().Text(), "exceeded max depth") << c.name;
    } else {
      EXPECT_NE(parsed.err().Text(), "exceeded max depth") << c.name;
    }
  }
  // The loop only rules out the depth error for accepted texts, so success at exactly the limit is
  // asked for here.
  EXPECT_TRUE(ParseFirstJSONValue(Nested(kMaxJSONDepth)).ok());
}

// 18446744073709551615 is the largest unsigned 64-bit number; it must come back digit for digit,
// which a double could not do.
TEST(ParseFirstJSONValueTest, BuildsTheFirstValueOnly) {
  struct Case {
    std::string text;
    std::string value;  // compact form, or the error text
    bool ok;
  } cases[] = {
      // A repeated key keeps its first place and takes the last value.
      {R"( {"b":1,"a":[true,null,2.5,-3,"x",[]],"b":{"c":{}}} [2])",
       R"({"b":{"c":{}},"a":[true,null,2.5,-3,"x",[]]})", true},
      {"[1]]", "[1]", true},
      {"\"s\"{", "\"s\"", true},
      {"18446744073709551615 x", "18446744073709551615", true},
  };
  for (const auto& c : cases) {
    auto parsed = ParseFirstJSONValue(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.err().Text();
    EXPECT_EQ(parsed.value().dump(), c.value) << c.text;
  }
}

// Failures read in the plug-in's own words, whatever the parser's release says, and never quote
// the text (a proxy password among it).
TEST(ParseJSONTest, FailuresNameTheByteWithoutQuotingTheText) {
  // Bytes count from 1: in [1,s3cret] the "s" is byte 4. An out-of-range number is reported at its
  // last byte, so [1e999] gives 6.
  struct Case {
    std::string text;
    std::string first;  // ParseFirstJSONValue's error
    std::string whole;  // ParseWholeJSONValue's error, when it differs from the first
  } cases[] = {
      {"", "unexpected end of JSON input", ""},
      {" \n\t", "unexpected end of JSON input", ""},
      {"[1,2", "unexpected end of JSON input", ""},
      {R"({"pass":"s3cret)", "unexpected end of JSON input", ""},
      {"[1,s3cret]", "invalid JSON at byte 4", ""},
      {R"({"a" 1})", "invalid JSON at byte 6", ""},
      {"\"a\x01\"", "invalid JSON at byte 3", ""},
      {"[1e999]", "JSON number out of range at byte 6", ""},
      {R"({"a":1} s3cret)", "", "text after the JSON value at byte 9"},
      {"1 2", "", "text after the JSON value at byte 3"},
  };
  for (const auto& c : cases) {
    auto first = ParseFirstJSONValue(c.text);
    auto whole = ParseWholeJSONValue(c.text);
    EXPECT_EQ(first.err().Text(), c.first) << c.text;
    // An empty `whole` means both functions must fail with the same text.
    EXPECT_EQ(whole.err().Text(), c.whole.empty() ? c.first : c.whole) << c.text;
  }
  auto whole = ParseWholeJSONValue(R"( {"a":[1,"x"]} )");
  ASSERT_TRUE(whole.ok()) << whole.err().Text();
  EXPECT_EQ(whole.value().dump(), R"({"a":[1,"x"]})");
}

}  // namespace
}  // namespace pavlet
