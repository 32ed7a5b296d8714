/*
 * Exercises Router from the outside: a table of single templates against single paths, then the
 * order among several routes, then the path length limit. In the table, each row gets a router
 * holding just its own template, so rows cannot affect each other. A row expects either the exact
 * parameter map or no match at all, and an empty map stands for a match without variables.
 */
#include "protocol/router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavlet::protocol {
namespace {

// Builds the row with 25 optional "a?" followed by 25 required "a". Against a path of 25 "a" the
// required part takes every letter, so each optional part has to match nothing.
std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// "template | path" -> matched params, or no match.
TEST(RouterTest, MatchesOneTemplate) {
  using Params = std::map<std::string, std::string>;
  struct Case {
    std::string path_template;
    std::string path;
    // std::nullopt means no match is expected; Params{} means a match that captures nothing.
    std::optional<Params> params;
  } cases[] = {
      {"/ostrel/install", "/ostrel/install", Params{}},
      {"/ostrel/install", "/ostrel/install/", std::nullopt},
      {"/ostrel/install/", "/ostrel/install", std::nullopt},
      {"/ostrel/install", "/Ostrel/install", std::nullopt},
      {"/ostrel/install", "/ostrel/installx", std::nullopt},
      {"/a.b", "/axb", std::nullopt},  // literal text is not an expression
      {"/task/{id}", "/task/42", Params{{"id", "42"}}},
      {"/task/{id}", "/task/", std::nullopt},
      {"/task/{id}", "/task/4/2", std::nullopt},
      {"/{a}-{b}", "/x-y-z", Params{{"a", "x-y"}, {"b", "z"}}},
      {"/task/{id:[0-9]+}", "/task/42", Params{{"id", "42"}}},
      {"/task/{id:[0-9]+}", "/task/4a", std::nullopt},
      {"/f/{rest:.*}", "/f/a/b", Params{{"rest", "a/b"}}},
      {"/v{n:[0-9]{2}}/{name}", "/v12/x", Params{{"n", "12"}, {"name", "x"}}},
      {"/{kind:(a|b)}/{id}", "/b/7", Params{{"kind", "b"}, {"id", "7"}}},
      {"ostrel/install", "ostrel/install", std::nullopt},
      {"", "", Params{}},
      {"", "/", std::nullopt},
      {"/", "", std::nullopt},
      {"/{id", "/{id", std::nullopt},
      {"/id}", "/id}", std::nullopt},
      {"/{}", "/x", std::nullopt},
      {"/{x:}", "/x", std::nullopt},
      {"/{x}/{x}", "/a/b", std::nullopt},
      {"/{x:[}", "/x", std::nullopt},
      {"/{n:[0-9]{2,1000}}", "/12", Params{{"n", "12"}}},
      {"/{n:[0-9]{1001}}", "/1", std::nullopt},
      {"/{n:[0-9]{1,1001}}", "/1", std::nullopt},
      {"/{n:x{7777777777777777777}}", "/x", std::nullopt},    // would overflow the engine's count
      {"/{n:(x)\\8888888888888888888}", "/x", std::nullopt},  // a back-reference number, too
      {"/{n:((x{10}){10}){10}}", "/x", std::nullopt},         // counts multiply when nested
      {"/{n:(x{2}){3}}", "/xxxxxx", Params{{"n", "xxxxxx"}}},
      {"/{n:(x)\\1}", "/xx", std::nullopt},   // back-references are refused
      {"/{n:(?P<m>x)}", "/x", std::nullopt},  // a named group would shift the variables
      {"/{n:(?:x|y)}/{m}", "/y/z", Params{{"n", "y"}, {"m", "z"}}},
      {"/{n:..}", "/\xc3\xa9", Params{{"n", "\xc3\xa9"}}},  // bytes, not UTF-8 characters
      {"/{n:" + Repeated("a?", 25) + std::string(25, 'a') + "}", "/" + std::string(25, 'a'),
       Params{{"n", std::string(25, 'a')}}},  // 2^25 ways for a backtracking matcher
      {"/{n:a\\{2000\\}}", "/a{2000}", Params{{"n", "a{2000}"}}},  // escaped: no count
  };
  for (const auto& c : cases) {
    Router router;
    router.Add(c.path_template);
    auto match = router.Match(c.path);
    std::string label = "\"" + c.path_template + "\" against \"" + c.path + "\"";
    // Compares presence before content. ASSERT leaves the test on a mismatch, so past the check
    // below both optionals are known to hold a value.
    ASSERT_EQ(match.has_value(), c.params.has_value()) << label;
    if (!match) continue;
    EXPECT_EQ(match->route.path, c.path_template) << label;
    // The router holds one route, and Add numbers routes from 0.
    EXPECT_EQ(match->route.entry, 0u) << label;
    EXPECT_EQ(match->params, *c.params) << label;
  }
}

TEST(RouterTest, FirstRegisteredWins) {
  Router router;
  // The malformed "/{x" still takes entry 0, because Add stores templates that can never match as
  // well.
  for (const char* path_template : {"/{x", "/task/{id}", "/task/{id}", "/task/7"}) {
    router.Add(path_template);
  }
  // Entries 1, 2 and 3 would all match. The earliest wins, even over the literal "/task/7", so
  // neither a duplicate nor a more exact template added later takes precedence.
  EXPECT_EQ(router.Match("/task/7")->route.entry, 1u);
}

TEST(RouterTest, OverlongPathMatchesNothing) {
  Router router;
  router.Add("/{name}");
  // The slash plus 2047 letters makes 2048 bytes, exactly the limit, which is still accepted.
  EXPECT_TRUE(router.Match("/" + std::string(kMaxRoutedPathLength - 1, 'a')));
  // One byte more, 2049 in total, is refused although the template itself would match.
  EXPECT_FALSE(router.Match("/" + std::string(kMaxRoutedPathLength, 'a')));
  EXPECT_FALSE(router.Match("/" + std::string(1 << 20, 'a')));
}

}  // namespace
}  // namespace pavlet::protocol
