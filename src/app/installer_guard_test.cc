#include "app/installer_guard.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace pavlet {
namespace {

// A process folder with the given short command names as the kernel writes them.
void WriteProcesses(const TempDir& proc, const std::vector<std::string>& commands) {
  int pid = 100;
  for (const auto& command : commands) {
    proc.Write(std::to_string(pid++) + "/comm", command + "\n");
  }
  proc.Write("self/comm", "KWELSetup\n");  // not a process folder
  proc.Write("uptime", "1.0 2.0\n");
}

TEST(InstallerGuardTest, MatchesPartOfTheCommandNameInAnyCase) {
  struct Case {
    std::vector<std::string> commands;
    bool want;
  } cases[] = {
      {{"bash", "sleep"}, false},
      {{"bash", "IRSETUP-x86_64"}, true},
      {{"xIrSetUpx"}, true},
      {{"kwelsetup"}, true},
      {{"RUVOSetup.bin"}, true},
      {{"a) (irsetup"}, true},
      {{"irset"}, false},
      {{"KWEL Setup"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    TempDir proc;
    WriteProcesses(proc, c.commands);
    EXPECT_EQ(IsProcessRunningByName(InstallerProcessNames(), proc.path().c_str()), c.want)
        << testing::PrintToString(c.commands);
  }
}

TEST(InstallerGuardTest, UnreadableProcessesAreSkipped) {
  TempDir proc;
  proc.Write("10/comm", "");                    // a process that went away
  proc.Write("12/status", "Name:\tirsetup\n");  // no command name file
  EXPECT_FALSE(IsProcessRunningByName(InstallerProcessNames(), proc.path().c_str()));
  EXPECT_FALSE(IsProcessRunningByName(InstallerProcessNames(), proc.Path("missing").c_str()));
}

TEST(InstallerGuardTest, SeesThisProcessInTheRealProcessList) {
  // The kernel keeps the first 15 bytes of the program name.
  EXPECT_TRUE(IsProcessRunningByName({"PAVLET_APP"}));
  EXPECT_FALSE(IsProcessRunningByName({"no-such-program-name"}));
}

}  // namespace
}  // namespace pavlet
