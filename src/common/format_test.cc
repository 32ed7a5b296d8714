/*
 * Pins the exact texts Sprintf gives for scalars, containers, records, errors and faulty formats.
 * The cases compare whole strings, so a change in spacing or marker wording fails them.
 */
#include "common/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace pavlet {
namespace {

struct Point {
  std::string name;
  int x;
};

// Found by argument-dependent lookup, so it must share Point's namespace. The temporary
// RecordPrinter adds the closing brace when it is destroyed at the end of the statement.
void FormatValue(std::string& out, const Point& p, FormatSpec form) {
  RecordPrinter(out, form).Field("Name", p.name).Field("X", p.x);
}

TEST(SprintfTest, VerbsGiveTheirTexts) {
  EXPECT_EQ(Sprintf("%s|%v|%d|%t|%v", std::string("a"), "b", 42, true, std::uint64_t{7}),
            "a|b|42|true|7");
  EXPECT_EQ(Sprintf("%v and %+v", Point{"p", 3}, Point{"p", 3}), "{p 3} and {Name:p X:3}");
  EXPECT_EQ(Sprintf("%v", std::vector<std::string>{"a", "b"}), "[a b]");
  EXPECT_EQ(Sprintf("%v", std::map<std::string, std::vector<std::string>>{{"K", {"v"}}}),
            "map[K:[v]]");
  EXPECT_EQ(Sprintf("%v", std::make_shared<Point>(Point{"p", 1})), "&{p 1}");
  EXPECT_EQ(Sprintf("100%%"), "100%");
}

TEST(SprintfTest, ValuesAreNeverFormats) {
  // Arguments holding "%20b%d" and "%v" must come through unchanged, since only the format itself
  // is scanned.
  EXPECT_EQ(Sprintf("url %s: %v", "http://h/a%20b%d", Errorf("bad %s", "x%v")),
            "url http://h/a%20b%d: bad x%v");
}

TEST(SprintfTest, ErrorsAndMistakes) {
  EXPECT_EQ(Sprintf("err %v", Error()), "err <nil>");
  EXPECT_EQ(Sprintf("%s", Error::New("boom")), "boom");
  EXPECT_EQ(Sprintf("%d", "text"), "%!d(string=text)");
  EXPECT_EQ(Sprintf("%v %v", 1), "1 %!v(MISSING)");
  EXPECT_EQ(Sprintf("%v", 1, "x"), "1%!(EXTRA string=x)");
  EXPECT_EQ(Sprintf("tail %"), "tail %!(NOVERB)");
  // "5" is filled on the left with one zero, "a" on the right with two spaces.
  EXPECT_EQ(Sprintf("%02d:%-3s|", 5, "a"), "05:a  |");
}

}  // namespace
}  // namespace pavlet
