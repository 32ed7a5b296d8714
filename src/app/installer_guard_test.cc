#include "app/installer_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fakes/cannot_run.h"
#include "fakes/temp_dir.h"
#include "harness/child_process.h"

namespace pavlet {
namespace {

// The status file of a process of user `uid` (real, effective, saved and file system user).
void WriteStatus(const TempDir& proc, const std::string& pid, unsigned uid) {
  const std::string id = std::to_string(uid);
  proc.Write(pid + "/status", "Name:\tx\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t" + id + "\t" +
                                  id + "\t" + id + "\t" + id + "\nGid:\t0\t0\t0\t0\n");
}

// A process running `executable` under the short command name `command`, of user `uid`.
void WriteProcess(const TempDir& proc, const std::string& pid, const std::string& executable,
                  const std::string& command = "irsetup\n", unsigned uid = 0) {
  proc.Write(pid + "/comm", command);
  std::filesystem::create_symlink(executable, proc.Path(pid + "/exe"));
  WriteStatus(proc, pid, uid);
}

// What counts is the file name of the executable, whatever the process calls itself: a process
// named "irsetup" that runs /bin/true is what a link named so to some other program starts.
TEST(InstallerGuardTest, MatchesPartOfTheExecutablesFileNameInAnyCase) {
  TempDir proc;
  WriteProcess(proc, "100", "/bin/true", "irsetup\n");
  proc.Write("self/comm", "irsetup\n");  // not a process folder
  proc.Write("uptime", "1.0 2.0\n");
  struct Case {
    std::vector<std::string> names;
    bool want;
  } cases[] = {
      {InstallerProcessNames(), false},
      {{"true"}, true},
      {{"TRUE"}, true},
      {{"sleep", "rU"}, true},
      {{"truex"}, false},
      {{"bin"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsProcessRunningByName(c.names, proc.path().c_str()), c.want)
        << testing::PrintToString(c.names);
  }
  EXPECT_FALSE(IsProcessRunningByName({"true"}, proc.Path("missing").c_str()));
}

// A process whose executable cannot be followed to a file is not judged: a kernel thread has
// none, a deleted program's link names a file that is no longer there, and a process that went
// away leaves nothing to read.
TEST(InstallerGuardTest, ProcessesWithoutAReadableExecutableDoNotCount) {
  TempDir proc;
  proc.Write("10/comm", "irsetup\n");  // no executable: a kernel thread
  WriteStatus(proc, "10", 0);
  WriteProcess(proc, "12", proc.Path("gone/true (deleted)"));
  proc.Write("14/exe/not-a-link", "");
  WriteStatus(proc, "14", 0);
  WriteProcess(proc, "16", "/bin/true");
  std::filesystem::remove(proc.Path("16/status"));  // gone between its executable and its user
  EXPECT_FALSE(IsProcessRunningByName({"true", "not-a-link"}, proc.path().c_str()));
}

// Only a file of root's, reached by a path nobody else could have changed, run by root or the
// plug-in's own user, is an installer.
TEST(InstallerGuardTest, OnlyRootsTrustedFileRunByATrustedUserCounts) {
  if (geteuid() != 0) PAVLET_CANNOT_RUN("needs root to own an installer's file");
  TempDir files;
  const std::string installer = files.Path("xIRSETUPx");
  std::filesystem::copy_file("/bin/true", installer);
  TempDir proc;
  WriteProcess(proc, "20", installer, "x\n");
  EXPECT_TRUE(IsProcessRunningByName(InstallerProcessNames(), proc.path().c_str()));

  ASSERT_EQ(chmod(installer.c_str(), 0757), 0);  // writable by others
  EXPECT_FALSE(IsProcessRunningByName(InstallerProcessNames(), proc.path().c_str()));
  ASSERT_EQ(chmod(installer.c_str(), 0755), 0);
  ASSERT_EQ(chown(installer.c_str(), 65534, 0), 0);  // another user's
  EXPECT_FALSE(IsProcessRunningByName(InstallerProcessNames(), proc.path().c_str()));
  ASSERT_EQ(chown(installer.c_str(), 0, 0), 0);

  TempDir other_user;
  WriteProcess(other_user, "21", installer, "x\n", 65534);
  EXPECT_FALSE(IsProcessRunningByName(InstallerProcessNames(), other_user.path().c_str()));
}

// The machine's own process list: a program started through a link of another name shows that
// name as its command, but its executable is the program's file.
TEST(InstallerGuardTest, JudgesTheRealProcessListByExecutable) {
  TempDir dir;
  const std::string link = dir.Path("pavlet-decoy");
  std::filesystem::create_symlink("/bin/sleep", link);
  const pid_t child = SpawnProgram({link, "30"}, dir.Path("output"));
  ASSERT_GT(child, 0);
  const std::string comm = "/proc/" + std::to_string(child) + "/comm";
  std::string name;
  for (int tries = 0; tries < 500 && name != "pavlet-decoy"; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(comm);
    std::getline(in, name);
  }
  EXPECT_EQ(name, "pavlet-decoy");
  EXPECT_FALSE(IsProcessRunningByName({"pavlet-decoy"}));
  EXPECT_TRUE(IsProcessRunningByName({"sleep"}));
  StopProgram(child);
}

}  // namespace
}  // namespace pavlet
