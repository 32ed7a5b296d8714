/*
 * Checks DirectoryOf, and through it CleanPath, against a table of relative, rooted, empty and
 * dotted paths; a mismatch prints the input path that caused it.
 */
#include "app/paths.h"

#include <gtest/gtest.h>

namespace pavlet {
namespace {

TEST(PathTest, DirectoryOfCleansLexically) {
  struct Case {
    std::string path, want;
  } cases[] = {
      {"a/b/c", "a/b"},
      {"prog", "."},
      {"/prog", "/"},
      {"", "."},
      {"a/b/", "a/b"},
      {"./x/../y/p", "y"},
      {"//a//b", "/a"},
      {"../../p", "../.."},
      {"/../p", "/"},
      {"a/../../p", ".."},
      {"/a/./b/../c/p", "/a/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectoryOf(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace pavlet
