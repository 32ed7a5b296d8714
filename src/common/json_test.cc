/*
 * Fixes the exact bytes the JSON writers produce, since readers may compare or embed the text. The
 * second argument of EncodeJSON is the indent width, and 0 gives the compact form on one line.
 */
#include "common/json.h"

#include <gtest/gtest.h>

#include <sstream>

namespace pavlet {
namespace {

TEST(EncodeJSONTest, EscapesLikeAnHtmlSafeWriter) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"<a&b>", R"("\u003ca\u0026b\u003e")"},
      {"q\"\\/", R"("q\"\\/")"},
      {"\n\r\t\b\f\x01", R"("\n\r\t\u0008\u000c\u0001")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"bad\xff\xc3(", R"("bad\ufffd\ufffd(")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is not UTF-8
      {"h\xc3\xa9 \xf0\x9f\x98\x80", "\"h\xc3\xa9 \xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeJSON(Json(c.in), 0), c.want) << c.in;
}

TEST(EncodeJSONTest, IndentsThreeSpacesPerLevel) {
  Json value = Json::object();
  value["a"] = 1;
  value["b"] = Json::object({{"c", true}, {"d", Json::array()}});
  value["e"] = Json::object();
  value["f"] = Json::array({"x", nullptr});
  // Empty arrays and objects stay closed on one line even when indenting.
  EXPECT_EQ(EncodeJSON(value, 3),
            "{\n   \"a\": 1,\n   \"b\": {\n      \"c\": true,\n      \"d\": []\n   },\n"
            "   \"e\": {},\n   \"f\": [\n      \"x\",\n      null\n   ]\n}");
  EXPECT_EQ(EncodeJSON(value, 0), R"({"a":1,"b":{"c":true,"d":[]},"e":{},"f":["x",null]})");
}

TEST(JSONTextTest, IndentedTextEndsWithLineEnd) {
  EXPECT_EQ(EncodeIndentedJSON(Json::object({{"k", "<"}})), "{\n   \"k\": \"\\u003c\"\n}\n");
  std::ostringstream out;
  // Serialize returns something that tests false on success.
  ASSERT_FALSE(Serialize(out, Json(1)));
  EXPECT_EQ(out.str(), "1\n");
}

}  // namespace
}  // namespace pavlet
