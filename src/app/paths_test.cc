#include "app/paths.h"

#include <gtest/gtest.h>

namespace pavlet {
namespace {

TEST(PathTest, ConfigFileFromArgumentOneWhenGiven) {
  struct Case {
    std::vector<std::string> args;
    std::string config;
  } cases[] = {
      {{}, "cfg.json"},
      {{"/opt/p/bin/plugin"}, "cfg.json"},
      {{"plugin", "/etc/c.json"}, "/etc/c.json"},
      {{"./bin/plugin", "", "/var/log/p.log"}, "cfg.json"},
      {{"", "c.json", "", "extra"}, "c.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConfigFileArgument(c.args, "cfg.json"), c.config) << testing::PrintToString(c.args);
  }
}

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
