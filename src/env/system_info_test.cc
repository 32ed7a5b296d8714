/*
 * Checks the gathering of system information against small file trees built in temporary folders,
 * and the string clean-up against literal inputs. Every tree holds only the files its case needs,
 * so absent files are exercised as well.
 */
#include "env/system_info.h"

#include <gtest/gtest.h>

#include "fakes/temp_dir.h"

namespace pavlet {
namespace {

TEST(SystemInfoTest, ReadsHostAndOsRelease) {
  TempDir root;
  root.Write("proc/sys/kernel/hostname", "  box-1\n");
  root.Write("etc/os-release",
             "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
             "VERSION_ID=\"12\"\nVERSION_ID=\"12.5\"\n");
  SystemInfo info = GetSystemInfo(root.path());
  EXPECT_EQ(info.host_name, "box-1");
  EXPECT_EQ(info.os_name, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(info.os_version, "12.5");  // a later line wins
}

// Each block has its own folder without an os-release file, which forces the fallback and keeps
// one distribution's file from affecting the next case. The last block is empty and must give
// empty fields, not a failure.
TEST(SystemInfoTest, OlderReleaseFiles) {
  {
    TempDir root;
    root.Write("etc/centos-release", "CentOS release 6.9 (Final)\n");
    SystemInfo info = GetSystemInfo(root.path());
    EXPECT_EQ(info.os_name, "CentOS Linux 6 (Final)");
    EXPECT_EQ(info.os_version, "6");
    EXPECT_EQ(info.host_name, "");
  }
  {
    TempDir root;
    root.Write("etc/redhat-release", "Red Hat Enterprise Linux Server release 6.5 (Santiago)\n");
    SystemInfo info = GetSystemInfo(root.path());
    EXPECT_EQ(info.os_name, "Red Hat Enterprise Linux");
    EXPECT_EQ(info.os_version, "6.5");
  }
  {
    TempDir root;
    SystemInfo info = GetSystemInfo(root.path());
    EXPECT_EQ(info.os_name, "");
    EXPECT_EQ(info.os_version, "");
  }
}

TEST(SystemInfoTest, SanitizeString) {
  // Once quotes and backslash are gone, only outer white space is left around 12.4.
  EXPECT_EQ(SanitizeString(" \"12\\.4\" \n"), "12.4");
  EXPECT_EQ(SanitizeString("\\\""), "");
}

}  // namespace
}  // namespace pavlet
