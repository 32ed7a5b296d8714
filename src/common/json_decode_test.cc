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
      EXPECT_EQ(parsed.err.Text(), "exceeded max depth") << c.name;
    } else {
      EXPECT_NE(parsed.err.Text(), "exceeded max depth") << c.name;
    }
  }
  EXPECT_TRUE(ParseFirstJSONValue(Nested(kMaxJSONDepth)).ok());
}

}  // namespace
}  // namespace pavlet
