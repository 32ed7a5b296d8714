#include "app/installer_guard.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace pavlet {
namespace {

// A process folder with the given short command names as the kernel writes them.
void WriteProcesses(const TempDir& proc, const std::vector<std::string>& commands) {
  int pid = 100;
  for (const auto& command : commands) {
    proc.Write(std::to_string(pid++) + "/stat", "42 (" + command + ") S 1 42 42 0 -1 4194560\n");
  }
  proc.Write("self/stat", "1 (KWELSetup) S 0\n");  // not a process folder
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
      {{"a) (irsetup"}, true},  // the name runs to the last ")"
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
  proc.Write("10/stat", "");                     // a process that went away
  proc.Write("11/stat", "11 no parentheses S");  // not the kernel's form
  proc.Write("12/status", "Name:\tirsetup\n");   // no stat file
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
