#include "common/json_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace pavlet {
namespace {

std::string Nested(int depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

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
  EXPECT_TRUE(ParseFirstJSONValue(Nested(kMaxJSONDepth)).ok());
}

TEST(ParseFirstJSONValueTest, BuildsTheFirstValueOnly) {
  struct Case {
    std::string text;
    std::string value;  // compact form, or the start of the error text
    bool ok;
  } cases[] = {
      // A repeated key keeps its first place and takes the last value.
      {R"( {"b":1,"a":[true,null,2.5,-3,"x",[]],"b":{"c":{}}} [2])",
       R"({"b":{"c":{}},"a":[true,null,2.5,-3,"x",[]]})", true},
      {"[1]]", "[1]", true},
      {"\"s\"{", "\"s\"", true},
      {"18446744073709551615 x", "18446744073709551615", true},
      {"", "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error", false},
      {"[1,2", "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error",
       false},
      {"1e999", "[json.exception.out_of_range.406] number overflow parsing '1e999'", false},
  };
  for (const auto& c : cases) {
    auto parsed = ParseFirstJSONValue(c.text);
    if (c.ok) {
      ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.err().Text();
      EXPECT_EQ(parsed.value().dump(), c.value) << c.text;
    } else {
      EXPECT_TRUE(parsed.err().Text().starts_with(c.value))
          << c.text << ": " << parsed.err().Text();
    }
  }
}

}  // namespace
}  // namespace pavlet
