#include "app/installer_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fakes/temp_dir.h"

namespace pavlet {
namespace {

// The status file of a process of user `uid` (real, effective, saved and file system user).
void WriteStatus(const TempDir& proc, const std::string& pid, unsigned uid) {
  const std::string id = std::to_string(uid);
  proc.Write(pid + "/status", "Name:\tx\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t" + id + "\t" +
                                  id + "\t" + id + "\t" + id + "\nGid:\t0\t0\t0\t0\n");
}

// A process of a program: its short command name as the kernel writes it, the link to its
// executable and its user.
void WriteProcess(const TempDir& proc, const std::string& pid, const std::string& command,
                  unsigned uid = 0) {
  proc.Write(pid + "/comm", command);
  std::filesystem::create_symlink("/bin/true", proc.Path(pid + "/exe"));
  WriteStatus(proc, pid, uid);
}

// A process folder with the given short command names.
void WriteProcesses(const TempDir& proc, const std::vector<std::string>& commands) {
  int pid = 100;
  for (const auto& command : commands) WriteProcess(proc, std::to_string(pid++), command + "\n");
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
      {std::vector<std::string>{}, false},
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
  WriteProcess(proc, "10", "");  // a process that went away
  WriteProcess(proc, "12", "");  // no command name file
  std::filesystem::remove(proc.Path("12/comm"));
  proc.Write("12/status", "Name:\tirsetup\n");
  proc.Write("14/comm", "irsetup\n");  // no executable: a kernel thread
  EXPECT_FALSE(IsProcessRunningByName(InstallerProcessNames(), proc.path().c_str()));
  EXPECT_FALSE(IsProcessRunningByName(InstallerProcessNames(), proc.Path("missing").c_str()));
}

// Only a missing executable marks a kernel thread; a link that cannot be read for another reason
// (another user's process) is still checked.
TEST(InstallerGuardTest, AnExecutableLinkThatCannotBeReadStillCounts) {
  TempDir proc;
  proc.Write("16/comm", "irsetup\n");
  proc.Write("16/exe/not-a-link", "");
  WriteStatus(proc, "16", 0);
  EXPECT_TRUE(IsProcessRunningByName(InstallerProcessNames(), proc.path().c_str()));
}

// Anyone may name a program like an installer: only processes of root and of the plug-in's own
// user count.
TEST(InstallerGuardTest, OnlyProcessesOfRootOrThisUserCount) {
  TempDir proc;
  WriteProcess(proc, "20", "irsetup\n", 65534);
  EXPECT_FALSE(IsProcessRunningByName(InstallerProcessNames(), proc.path().c_str()));
  std::filesystem::remove(proc.Path("20/status"));  // gone between its name and its user
  EXPECT_FALSE(IsProcessRunningByName(InstallerProcessNames(), proc.path().c_str()));
  WriteProcess(proc, "21", "irsetup\n", geteuid());
  EXPECT_TRUE(IsProcessRunningByName(InstallerProcessNames(), proc.path().c_str()));
}

TEST(InstallerGuardTest, SeesThisProcessInTheRealProcessList) {
  // The kernel keeps the first 15 bytes of the program name.
  EXPECT_TRUE(IsProcessRunningByName({"PAVLET_APP"}));
  EXPECT_FALSE(IsProcessRunningByName({"no-such-program-name"}));
}

}  // namespace
}  // namespace pavlet
