/*
 * Runs the path checks against real files in temporary folders and compares their error texts word
 * for word. The table-driven tests build a fresh Tree for each row, change its owners, modes or
 * access list, and ask for the verdict on the file inside. Since a Tree starts out trusted, a
 * refusal can only come from that change. The expected texts name the path at fault as well as the
 * reason, so blaming the file for its folder's fault also fails a test.
 */
#include "common/trust.h"

#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "fakes/cannot_run.h"
#include "fakes/ok.h"
#include "fakes/temp_dir.h"

namespace pavlet {
namespace {

// The unprivileged user of Debian's base system.
constexpr uid_t kNobody = 65534;
// A group other than root's: write access for it is refused where the same mode bits for group 0
// pass.
constexpr gid_t kStaff = 50;

// lchown changes a symbolic link itself and not its target, which the link tests depend on.
// Leaving out gid also puts the group back to root's. A failed ASSERT here returns from this
// helper only, so the calling test records the failure but goes on.
void Own(const std::string& path, uid_t uid, gid_t gid = 0) {
  ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
}

// chmod ignores the file-creation mask, so a mode such as 0777 or 0646 takes effect as written.
void Mode(const std::string& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0) << path; }

// A folder of its own below the test's folder, holding file.txt.
struct Tree {
  TempDir dir;
  // Built from dir, so dir must stay declared before it: members are initialised in the order of
  // their declaration.
  std::string folder = dir.Path("sub");
  std::string file;
  Tree() {
    file = dir.Write("sub/file.txt", "content");
    // Setting both modes after the write makes the tree start out trusted whatever file-creation
    // mask the tests run under.
    Mode(folder, 0755);
    Mode(file, 0644);
  }
};

class TrustTest : public testing::Test {
 protected:
  void SetUp() override {
    // Only root may give files away. As root, the two accepted owners, root and the effective
    // user, are also the same, which leaves uid 65534 plainly foreign.
    if (geteuid() != 0) PAVLET_CANNOT_RUN("needs root to give files to other users");
  }
};

TEST_F(TrustTest, OwnersAndModesOnTheWay) {
  // Several rows differ from a neighbour in one respect to pin down an exception: 0777 is refused
  // but 01777 passes, and 0775 is refused for group 50 but passes for group 0.
  struct Case {
    const char* name;
    std::function<void(Tree&)> arrange;
    const char* want_at;  // "folder", "file" or "" for no error
    std::string reason;
  } cases[] = {
      {"trusted", [](Tree&) {}, "", ""},
      {"file of another user", [](Tree& t) { Own(t.file, kNobody); }, "file", "owned by uid 65534"},
      {"folder of another user", [](Tree& t) { Own(t.folder, kNobody); }, "folder",
       "owned by uid 65534"},
      {"folder writable by others", [](Tree& t) { Mode(t.folder, 0777); }, "folder",
       "writable by others"},
      {"sticky folder writable by others", [](Tree& t) { Mode(t.folder, 01777); }, "", ""},
      {"file writable by others", [](Tree& t) { Mode(t.file, 0646); }, "file",
       "writable by others"},
      {"folder writable by a user group",
       [](Tree& t) {
         Own(t.folder, 0, kStaff);
         Mode(t.folder, 0775);
       },
       "folder", "writable by group 50"},
      {"folder writable by root's group", [](Tree& t) { Mode(t.folder, 0775); }, "", ""},
  };
  for (const auto& c : cases) {
    Tree tree;
    c.arrange(tree);
    Error err = CheckTrustedPath(tree.file);
    // For a trusted row want_at is "", which picks the file here, but the value is then not used.
    std::string at = std::string(c.want_at) == "folder" ? tree.folder : tree.file;
    if (c.reason.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.Text();
    } else {
      EXPECT_EQ(err.Text(), "unsafe path " + at + ": " + c.reason) << c.name;
    }
  }
}

TEST_F(TrustTest, PrivateFilesAreForTheOwnerAlone) {
  // The row 0644 lets both group and others read and expects "readable by others", so it also
  // fixes which reason is reported first. The row 0640 shows that root's group gets no exception
  // for a private file.
  struct Case {
    mode_t mode;
    gid_t group;
    std::string reason;
  } cases[] = {
      {0600, 0, ""},
      {0400, 0, ""},
      {0644, 0, "readable by others"},
      {0640, 0, "readable by group 0"},
      {0620, kStaff, "writable by group 50"},
      {0602, 0, "writable by others"},
  };
  for (const auto& c : cases) {
    Tree tree;
    Own(tree.file, 0, c.group);
    Mode(tree.file, c.mode);
    Error err = CheckTrustedPath(tree.file, FileAccess::kPrivate);
    // The read must reach the same verdict with the same text as the check alone. The limit of
    // 1024 is far above the 7 bytes of "content", so size plays no part.
    auto read = ReadTrustedFile(tree.file, FileAccess::kPrivate, 1024);
    if (c.reason.empty()) {
      EXPECT_FALSE(err) << std::oct << c.mode << ": " << err.Text();
      ASSERT_TRUE(read.ok()) << read.err().Text();
      EXPECT_EQ(read.value(), "content");
    } else {
      EXPECT_EQ(err.Text(), "unsafe path " + tree.file + ": " + c.reason) << std::oct << c.mode;
      EXPECT_EQ(read.err().Text(), err.Text());
    }
  }
}

TEST_F(TrustTest, LinksAreFollowedOnlyWhenTrusted) {
  Tree tree;
  const std::string link = tree.dir.Path("link");
  ASSERT_EQ(symlink(tree.file.c_str(), link.c_str()), 0);
  EXPECT_FALSE(CheckTrustedPath(link));
  EXPECT_EQ(Ok(ReadTrustedFile(link, FileAccess::kShared, 100)), "content");

  // The target is judged too.
  Mode(tree.folder, 0777);
  EXPECT_EQ(CheckTrustedPath(link).Text(), "unsafe path " + tree.folder + ": writable by others");
  // Restored so that the next refusal can only come from the owner of the link.
  Mode(tree.folder, 0755);

  Own(link, kNobody);
  EXPECT_EQ(CheckTrustedPath(link).Text(),
            "unsafe path " + link + ": symbolic link owned by uid 65534");
  // Both entry points must blame the link itself, although its target is trusted again by now.
  EXPECT_EQ(CheckReplaceable(link).err().Text(), CheckTrustedPath(link).Text());

  // A link to a folder on the way, relative, with "..".
  const std::string up = tree.dir.Path("up");
  // A relative target counts from the folder that holds the link: "sub/../sub" leads back to the
  // tree's folder, so up/file.txt is the tree's own file.
  ASSERT_EQ(symlink("sub/../sub", up.c_str()), 0);
  EXPECT_FALSE(CheckTrustedPath(up + "/file.txt"));

  // Links that lead to each other, as the last name and as a folder on the way: every check
  // fails, none follows them for ever.
  const std::string a = tree.dir.Path("a"), b = tree.dir.Path("b");
  // symlink does not look at its target, so the first link can be made before the second exists.
  // One target is absolute and the other relative, so the loop passes through both kinds.
  ASSERT_EQ(symlink(b.c_str(), a.c_str()), 0);
  ASSERT_EQ(symlink("a", b.c_str()), 0);
  for (const std::string& looped : {a, a + "/file.txt"}) {
    // The error names the path the caller gave, not the link at which the walk gave up.
    const std::string loop = "open " + looped + ": too many levels of symbolic links";
    EXPECT_EQ(CheckTrustedPath(looped).Text(), loop);
    EXPECT_EQ(ReadTrustedFile(looped, FileAccess::kShared, 100).err().Text(), loop);
    EXPECT_TRUE(CheckReplaceable(looped).err()) << looped;
  }
}

TEST_F(TrustTest, ReplaceableNamesTheTargetAndChecksItsFolder) {
  Tree tree;
  // The file does not exist yet, and that is no error: a new file needs only a trusted folder.
  auto plain = CheckReplaceable(tree.folder + "/new.ini");
  ASSERT_TRUE(plain.ok()) << plain.err().Text();
  EXPECT_EQ(plain.value().path, tree.folder + "/new.ini");
  EXPECT_EQ(plain.value().name, "new.ini");

  // A second temporary folder keeps the link and its target in different places, so the result
  // shows which of the two is reported and judged.
  TempDir elsewhere;
  const std::string target = elsewhere.Write("open/real.ini", "x");
  ASSERT_EQ(symlink(target.c_str(), tree.dir.Path("sub/copy.ini").c_str()), 0);
  auto followed = CheckReplaceable(tree.folder + "/copy.ini");
  ASSERT_TRUE(followed.ok()) << followed.err().Text();
  EXPECT_EQ(followed.value().path, target);

  // The link's own folder is still 0755 here, so the refusal must come from checking the folder of
  // the target.
  Mode(elsewhere.Path("open"), 0777);
  EXPECT_EQ(CheckReplaceable(tree.folder + "/copy.ini").err().Text(),
            "unsafe path " + elsewhere.Path("open") + ": writable by others");
  // 0757 gives write to others but only r-x to the group, so no group rule can be the cause.
  Mode(tree.folder, 0757);
  EXPECT_EQ(CheckReplaceable(tree.folder + "/new.ini").err().Text(),
            "unsafe path " + tree.folder + ": writable by others");
}

// Root's writes must not go on reaching a file another user owns or can reach by a second name;
// a place that cannot be checked is not written either.
TEST_F(TrustTest, ReplaceableRefusesForeignTargetsAndUncheckablePlaces) {
  Tree tree;
  Own(tree.file, kNobody);
  EXPECT_EQ(CheckReplaceable(tree.file).err().Text(),
            "unsafe path " + tree.file + ": owned by uid 65534");
  // Back to root, so that the number of links is the only fault left for the next check.
  Own(tree.file, 0);
  const std::string second = tree.dir.Path("second");
  // A second hard link raises the file's link count from 1 to 2.
  ASSERT_EQ(link(tree.file.c_str(), second.c_str()), 0);
  EXPECT_EQ(CheckReplaceable(tree.file).err().Text(), "unsafe path " + tree.file + ": has 2 links");
  // With a folder missing on the way, the error still names the whole path asked for.
  EXPECT_EQ(CheckReplaceable(tree.folder + "/missing/x.ini").err().Text(),
            "open " + tree.folder + "/missing/x.ini: no such file or directory");
}

// Access lists are judged on their entries: the mode's group bits show only the list's mask.
TEST_F(TrustTest, AccessListsThatLetOthersWriteAreRefused) {
  struct Case {
    const char* list;
    std::string reason;
  } cases[] = {
      {"u::rwx,g::r-x,o::r-x,u:65534:rwx,m::rwx", "writable through an access list"},
      {"u::rwx,g::r-x,o::r-x,g:50:rwx,m::rwx", "writable through an access list"},
      {"u::rwx,g::r-x,o::r-x,u:65534:rwx,m::r-x", ""},  // the mask takes the write away
      {"u::rwx,g::r-x,o::r-x,u:65534:r-x,g:0:rwx,m::rwx", ""},
  };
  for (const auto& c : cases) {
    Tree tree;
    // Group 50 makes a check of the mode alone show up. In the first row the mask sets the mode's
    // group bits to rwx while the group's own entry is r-x, so such a check would wrongly say
    // "writable by group 50".
    Own(tree.folder, 0, kStaff);
    acl_t list = acl_from_text(c.list);
    ASSERT_NE(list, nullptr) << c.list;
    const int set = acl_set_file(tree.folder.c_str(), ACL_TYPE_ACCESS, list);
    // Freed before the assertions below, which can leave the test early; the file system holds its
    // own copy by now.
    acl_free(list);
    if (set != 0 && errno == ENOTSUP) PAVLET_CANNOT_RUN("no access lists on this file system");
    ASSERT_EQ(set, 0) << c.list;
    Error err = CheckTrustedPath(tree.file);
    if (c.reason.empty()) {
      EXPECT_FALSE(err) << c.list << ": " << err.Text();
    } else {
      EXPECT_EQ(err.Text(), "unsafe path " + tree.folder + ": " + c.reason) << c.list;
    }
  }
  // The owning group's own entry counts, not the mask that the mode's group bits show.
  Tree tree;
  Own(tree.folder, 0, kStaff);
  // The named entry for root brings in a mask without adding a foreign writer, so only the rwx of
  // the owning group can cause the refusal.
  acl_t list = acl_from_text("u::rwx,g::rwx,o::r-x,u:0:rwx,m::rwx");
  ASSERT_EQ(acl_set_file(tree.folder.c_str(), ACL_TYPE_ACCESS, list), 0);
  acl_free(list);
  EXPECT_EQ(CheckTrustedPath(tree.file).Text(),
            "unsafe path " + tree.folder + ": writable by group 50");
}

TEST_F(TrustTest, MadeFoldersGetTheirModeAndOnlyBelowCheckedOnes) {
  Tree tree;
  // Under this mask a plain mkdir with 0755 would give 0755 & ~077 = 0700, so the test sees
  // whether the mode is set explicitly.
  const mode_t saved = umask(077);
  auto made = MakeCheckedFolders(tree.folder + "/a/b", 0755);
  // The mask belongs to the whole process, so it is put back before an assertion can end the test.
  umask(saved);
  ASSERT_TRUE(made.ok()) << made.err().Text();
  EXPECT_EQ(made.value().path, tree.folder + "/a/b");
  struct stat info{};
  ASSERT_EQ(stat((tree.folder + "/a/b").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);

  Mode(tree.folder, 0777);
  EXPECT_EQ(MakeCheckedFolders(tree.folder + "/c/d", 0755).err().Text(),
            "unsafe path " + tree.folder + ": writable by others");
  // The refusal must come before anything is made: not even the first missing folder may exist.
  EXPECT_NE(stat((tree.folder + "/c").c_str(), &info), 0);
}

TEST_F(TrustTest, ReadRefusesWhatIsNotAPlainSmallFile) {
  Tree tree;
  EXPECT_EQ(ReadTrustedFile(tree.folder, FileAccess::kShared, 100).err().Text(),
            "read " + tree.folder + ": is a directory");
  const std::string fifo = tree.folder + "/fifo";
  // Nobody opens this FIFO for writing, so a blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(ReadTrustedFile(fifo, FileAccess::kShared, 100).err().Text(),
            "read " + fifo + ": not a regular file");
  // "content" has 7 bytes, over the limit of 3. The file is refused outright, not cut short.
  EXPECT_EQ(ReadTrustedFile(tree.file, FileAccess::kShared, 3).err().Text(),
            "read " + tree.file + ": larger than 3 bytes");
  EXPECT_EQ(ReadTrustedFile(tree.folder + "/none", FileAccess::kShared, 3).err().Text(),
            "open " + tree.folder + "/none: no such file or directory");
}

}  // namespace
}  // namespace pavlet
