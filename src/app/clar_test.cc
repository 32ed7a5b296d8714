/*
 * Checks how arguments become stored paths and how folder paths are cleaned, using tables of
 * inputs and results. The first two tests write through SetupOsArgs and read back through the
 * getters; the last calls DirectoryOf and, through it, CleanPath.
 */
#include "app/clar.h"

#include <gtest/gtest.h>

namespace pavlet {
namespace {

TEST(ServiceInitTest, TakesNonEmptyArgumentsOverDefaults) {
  // An empty argument counts as absent but still holds its place, so a log path can follow it. An
  // empty argument 0 leaves the folder empty, while a bare "plugin" gives ".".
  struct Case {
    std::vector<std::string> args;
    std::string config, log, executable;
  } cases[] = {
      {{}, "cfg.json", "plugin.log", ""},
      {{"/opt/p/bin/plugin"}, "cfg.json", "plugin.log", "/opt/p/bin"},
      {{"plugin", "/etc/c.json"}, "/etc/c.json", "plugin.log", "."},
      {{"./bin/plugin", "", "/var/log/p.log"}, "cfg.json", "/var/log/p.log", "bin"},
      {{"", "c.json", "", "extra"}, "c.json", "plugin.log", ""},
  };
  for (const auto& c : cases) {
    // Made anew for each row, because a folder from an earlier row would survive one without
    // argument 0.
    ServiceInit init;
    init.SetupOsArgs("cfg.json", "plugin.log", c.args, 1, 2);
    const std::string args = testing::PrintToString(c.args);
    EXPECT_EQ(init.GetConfigPath(), c.config) << args;
    EXPECT_EQ(init.GetLogFilePath(), c.log) << args;
    EXPECT_EQ(init.GetExecutablePath(), c.executable) << args;
  }
}

TEST(ServiceInitTest, IndexesOutsideTheArgumentsKeepTheDefaults) {
  ServiceInit init;
  init.SetupOsArgs("cfg.json", "plugin.log", {"p", "a", "b"}, -1, 7);
  EXPECT_EQ(init.GetConfigPath(), "cfg.json");
  EXPECT_EQ(init.GetLogFilePath(), "plugin.log");
}

TEST(PathTest, DirectoryOfCleansLexically) {
  // In "a/../../p" the first ".." cancels "a" and the second stays; below a root it is dropped, so
  // "/../p" gives "/".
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
