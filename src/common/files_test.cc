#include "common/files.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fakes/cannot_run.h"
#include "fakes/temp_dir.h"
#include "harness/child_process.h"

// The calls that put a replaced file on the disk, seen from inside this test program: these
// definitions stand in front of the C library's for the code linked in, record each call while
// a test asks, and pass it on.
namespace {

std::vector<std::string>* recorded_syncs = nullptr;

std::string DescriptorPath(int fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t size = readlink(link.c_str(), target, sizeof target);
  return size < 0 ? "?" : std::string(target, static_cast<std::size_t>(size));
}

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fdatasync(int fd) {
  static auto* next = Next<int(int)>("fdatasync");
  if (recorded_syncs != nullptr) recorded_syncs->push_back("fdatasync " + DescriptorPath(fd));
  return next(fd);
}

extern "C" int fsync(int fd) {
  static auto* next = Next<int(int)>("fsync");
  if (recorded_syncs != nullptr) recorded_syncs->push_back("fsync " + DescriptorPath(fd));
  return next(fd);
}

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  static auto* next = Next<int(int, const char*, int, const char*)>("renameat");
  if (recorded_syncs != nullptr) recorded_syncs->push_back(std::string("renameat ") + to);
  return next(from_folder, from, to_folder, to);
}

namespace pavlet {
namespace {

TEST(ReplaceFileAtomicallyTest, FollowsLinksAndFailsWithoutTouchingTheTarget) {
  TempDir dir;
  const std::string target = dir.Write("real.txt", "old");
  ASSERT_EQ(symlink(target.c_str(), dir.Path("link.txt").c_str()), 0);
  ASSERT_FALSE(ReplaceFileAtomically(dir.Path("link.txt"), "new", 0644));
  EXPECT_EQ(dir.Read("real.txt"), "new");
  struct stat info{};
  ASSERT_EQ(lstat(dir.Path("link.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));

  // A path through a regular file cannot be written; nothing is left behind.
  EXPECT_TRUE(ReplaceFileAtomically(dir.Path("real.txt/x"), "data", 0644));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"link.txt", "real.txt"}));
}

// The data reaches the disk before the rename makes it the file, and the folder's entry after
// it: a power cut leaves the old file or the whole new one.
TEST(ReplaceFileAtomicallyTest, FlushesTheDataThenRenamesThenSyncsTheFolder) {
  TempDir dir;
  const std::string target = dir.Write("a.ini", "old");
  std::vector<std::string> calls;
  recorded_syncs = &calls;
  const Error err = ReplaceFileAtomically(target, "new", 0644);
  recorded_syncs = nullptr;
  ASSERT_FALSE(err) << err.Text();
  ASSERT_EQ(calls.size(), 3u) << testing::PrintToString(calls);
  EXPECT_TRUE(calls[0].starts_with("fdatasync " + dir.path() + "/")) << calls[0];
  EXPECT_NE(calls[0], "fdatasync " + target);  // the temporary copy, not the file in use
  EXPECT_EQ(calls[1], "renameat a.ini");
  EXPECT_EQ(calls[2], "fsync " + dir.path());
  EXPECT_EQ(dir.Read("a.ini"), "new");
}

TEST(ReplaceFileAtomicallyTest, NewFilesGetTheirModeWhateverTheMask) {
  TempDir dir;
  const mode_t saved = umask(077);
  Error err = ReplaceFileAtomically(dir.Path("new.ini"), "x", 0644);
  umask(saved);
  ASSERT_FALSE(err) << err.Text();
  struct stat info{};
  ASSERT_EQ(stat(dir.Path("new.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  // A folder another user could write to takes no file, and keeps what it has.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  EXPECT_EQ(ReplaceFileAtomically(dir.Path("new.ini"), "y", 0644).Text(),
            "unsafe path " + dir.path() + ": writable by others");
  EXPECT_EQ(dir.Read("new.ini"), "x");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"new.ini"});
}

// A folder's default access list for another user does not reach a replaced file, whose mode is
// still the one it had (the file had no list of its own: it was made before the folder's).
TEST(ReplaceFileAtomicallyTest, ReplacedFilesInheritNoAccessList) {
  TempDir dir;
  const std::string copy = dir.Write("OstrelMobile.ini", "[A]\n");
  ASSERT_EQ(chmod(copy.c_str(), 0664), 0);
  acl_t inherited = acl_from_text("u::rwx,g::r-x,o::r-x,u:65534:rwx,m::rwx");
  ASSERT_NE(inherited, nullptr);
  const int set = acl_set_file(dir.path().c_str(), ACL_TYPE_DEFAULT, inherited);
  acl_free(inherited);
  if (set != 0 && errno == ENOTSUP) PAVLET_CANNOT_RUN("no access lists on this file system");
  ASSERT_EQ(set, 0) << errno;

  ASSERT_FALSE(ReplaceFileAtomically(copy, "[B]\n", 0644));

  acl_t list = acl_get_file(copy.c_str(), ACL_TYPE_ACCESS);
  ASSERT_NE(list, nullptr);
  char* text = acl_to_text(list, nullptr);
  EXPECT_EQ(std::string(text), "user::rw-\ngroup::rw-\nother::r--\n");
  acl_free(text);
  acl_free(list);
  EXPECT_EQ(dir.Read("OstrelMobile.ini"), "[B]\n");
}

TEST(ReplaceFileAtomicallyTest, RemovesTempsOfKilledWritersOnly) {
  TempDir dir;
  dir.Write("a.ini", "old");
  // A writer that is gone (the pid of a child that has been reaped) and one that still runs.
  const pid_t gone = SpawnProgram({"/bin/true"}, "/dev/null");
  ASSERT_GT(gone, 0);
  int status = 0;
  ASSERT_EQ(waitpid(gone, &status, 0), gone);
  const std::string dead = "a.ini.tmp-" + std::to_string(gone) + "-7";
  const std::string live = "a.ini.tmp-" + std::to_string(getppid()) + "-8";
  dir.Write(dead, "partial");
  dir.Write(live, "in progress");
  dir.Write("b.ini.tmp-" + std::to_string(gone) + "-9", "another file's");

  ASSERT_FALSE(ReplaceFileAtomically(dir.Path("a.ini"), "new", 0644));
  EXPECT_EQ(dir.Read("a.ini"), "new");
  EXPECT_EQ(dir.List(),
            (std::vector<std::string>{"a.ini", live, "b.ini.tmp-" + std::to_string(gone) + "-9"}));
}

}  // namespace
}  // namespace pavlet
