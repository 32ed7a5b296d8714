/*
 * Exercises RotatingFile on real files in temporary folders, together with the naming of rotated
 * copies. Most size-related tests use a 1 MB limit and chunks of 600 or 700 KiB, so that one chunk
 * fits and the second forces a rotation. A settable clock makes the names of the copies
 * predictable, and a replacement for renameat can make compression fail on demand. The clock and
 * the failure switch are globals, so the tests that use them depend on running one after another.
 */
#include "logger/rotating_file.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <map>
#include <string_view>
#include <thread>

#include "fakes/cannot_run.h"
#include "fakes/temp_dir.h"
#include "logger/backup_name.h"

// A compressed copy that cannot be put in place, as in a full log folder: while a test asks,
// renaming to a ".gz" name fails with ENOSPC. This definition stands in front of the C library's
// for the code linked into this test program.
namespace {
// Must be back to false before the test that set it can end, or later rotations would fail to
// compress as well.
bool fail_compressed_renames = false;
}  // namespace

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  // RTLD_NEXT finds the definition behind this one, the C library's; calling renameat by name here
  // would recurse.
  static auto* next =
      reinterpret_cast<int (*)(int, const char*, int, const char*)>(dlsym(RTLD_NEXT, "renameat"));
  // Only targets ending in ".gz" fail. The rename that moves the log aside ends in ".log" and
  // still works, so a rotation itself succeeds.
  if (fail_compressed_renames && std::string_view(to).ends_with(".gz")) {
    errno = ENOSPC;
    return -1;
  }
  return next(from_folder, from, to_folder, to);
}

namespace pavlet::logger {
namespace {

// 2024-03-05T07:08:09.123Z
constexpr Time kTime{.seconds = 1709622489, .nanos = 123000000, .offset = 0};
constexpr std::size_t kMegabyte = 1024 * 1024;

mode_t ModeOf(const std::string& path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// gzread hands back a file without a gzip header unchanged, which two tests below rely on. A file
// that cannot be opened gives a marker text, so that the comparison fails with the path in view.
std::string Gunzip(const std::string& path) {
  gzFile gz = gzopen(path.c_str(), "rb");
  if (gz == nullptr) return "<cannot open " + path + ">";
  std::string content;
  char buffer[65536];
  int n;
  while ((n = gzread(gz, buffer, sizeof buffer)) > 0) content.append(buffer, n);
  gzclose(gz);
  return content;
}

// A clock that stands still unless moved; one test uses one at a time.
struct Clock {
  // Static because the `now` option is a plain function pointer and cannot carry an object.
  static inline Time current;
  static Time Now() { return current; }

  // Each test starts again from kTime, whatever the previous one did to the shared time.
  Clock() { current = kTime; }
  Time& now = current;
  // A member function that returns a pointer to a function taking nothing and returning Time, the
  // type of the `now` option.
  Time (*Fn())() { return &Clock::Now; }
};

TEST(BackupNameTest, NamesAndRecognisesRotatedCopies) {
  EXPECT_EQ(BackupName("/var/log/app.log", kTime), "/var/log/app-2024-03-05T07-08-09.123.log");
  EXPECT_EQ(BackupName("app", kTime), "app-2024-03-05T07-08-09.123");
  EXPECT_EQ(BackupName("d/a.b.log", Time{.seconds = 0, .nanos = 0, .offset = 3600}),
            "d/a.b-1970-01-01T00-00-00.000.log");  // always UTC

  // The name must match in full: same base, same extension, "T" between date and time,
  // milliseconds present, and nothing after an optional ".gz". The last entry would otherwise let
  // an unfinished compression pass for a copy.
  const struct {
    std::string_view entry;
    bool rotated;
  } cases[] = {
      {"app-2024-03-05T07-08-09.123.log", true},
      {"app-2024-03-05T07-08-09.123.log.gz", true},
      {"app.log", false},
      {"app-2024-03-05T07-08-09.123.txt", false},
      {"other-2024-03-05T07-08-09.123.log", false},
      {"app-2024-03-05T07-08-09.log", false},
      {"app-2024-03-05 07-08-09.123.log", false},
      {"app-2024-03-05T07-08-09.123.log.gz.tmpAbc123", false},
  };
  for (const auto& c : cases) {
    const std::optional<Time> time = BackupTime("/var/log/app.log", c.entry);
    EXPECT_EQ(time.has_value(), c.rotated) << c.entry;
    if (time) {
      EXPECT_EQ(*time, kTime) << c.entry;
    }
  }
}

TEST(RotatingFileTest, CreatesFoldersAndFileWithTheirModesAndAppends) {
  TempDir dir;
  const std::string name = dir.Path("a/b/app.log");
  RotatingFile file({.file_name = name});
  ASSERT_FALSE(file.Write("one\n"));
  ASSERT_FALSE(file.Write("two\n"));
  EXPECT_EQ(dir.Read("a/b/app.log"), "one\ntwo\n");
  EXPECT_EQ(ModeOf(dir.Path("a")), 0744 & ~TempDir::Umask());
  EXPECT_EQ(ModeOf(dir.Path("a/b")), 0744 & ~TempDir::Umask());
  EXPECT_EQ(ModeOf(name), 0644 & ~TempDir::Umask());

  // A new writer appends to what is there; so does one reopened after Close.
  ASSERT_FALSE(file.Close());
  RotatingFile again({.file_name = name});
  ASSERT_FALSE(again.Write("three\n"));
  // `again` still has the file open. Both append, so "four" lands behind "three" and not at the
  // offset where `file` had stopped.
  ASSERT_FALSE(file.Write("four\n"));
  EXPECT_EQ(dir.Read("a/b/app.log"), "one\ntwo\nthree\nfour\n");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a"});
}

TEST(RotatingFileTest, RefusesAWriteLongerThanTheLimit) {
  TempDir dir;
  RotatingFile file({.file_name = dir.Path("app.log"), .max_size_mb = 1});
  Error err = file.Write(std::string(kMegabyte + 1, 'x'));
  EXPECT_EQ(err.Text(), "write length 1048577 exceeds maximum file size 1048576");
  // The length is checked before the file is opened, so a refused write leaves nothing behind.
  EXPECT_FALSE(dir.Exists("app.log"));
  // 0 + 1048576 is not greater than the limit of 1048576, so this neither fails nor rotates.
  EXPECT_FALSE(file.Write(std::string(kMegabyte, 'x')));  // exactly the limit fits
  EXPECT_EQ(dir.List(), std::vector<std::string>{"app.log"});
}

TEST(RotatingFileTest, RotatesIntoCompressedCopyKeepingPermissions) {
  TempDir dir;
  Clock clock;
  const std::string name = dir.Path("app.log");
  RotatingFile file({.file_name = name, .max_size_mb = 1, .now = clock.Fn()});
  const std::string first(600 * 1024, 'a'), second(600 * 1024, 'b');
  ASSERT_FALSE(file.Write(first));
  // Differs from the default 0644, so finding 0600 on the new log proves that it was copied from
  // the old one.
  ASSERT_EQ(::chmod(name.c_str(), 0600), 0);
  // 600 KiB + 600 KiB is 1200 KiB, over the limit of 1024, so the first chunk is moved aside
  // before this one is written.
  ASSERT_FALSE(file.Write(second));

  EXPECT_EQ(dir.List(),
            (std::vector<std::string>{"app-2024-03-05T07-08-09.123.log.gz", "app.log"}));
  EXPECT_EQ(Gunzip(dir.Path("app-2024-03-05T07-08-09.123.log.gz")), first);
  EXPECT_EQ(ModeOf(dir.Path("app-2024-03-05T07-08-09.123.log.gz")), 0600u);
  EXPECT_EQ(dir.Read("app.log"), second);
  EXPECT_EQ(ModeOf(name), 0600u);
}

// A copy whose compression failed (the folder was full) stays as it was rotated, counts as a
// copy, and is compressed by the next rotation once there is room.
TEST(RotatingFileTest, ACopyWhoseCompressionFailedIsCompressedLater) {
  TempDir dir;
  Clock clock;
  RotatingFile file({.file_name = dir.Path("app.log"), .max_size_mb = 1, .now = clock.Fn()});
  const std::string chunk(700 * 1024, 'x');
  ASSERT_FALSE(file.Write("1" + chunk));
  fail_compressed_renames = true;
  const Error full = file.Write("2" + chunk);
  // Reset before the assertion, which would leave the test on failure with the switch still on.
  fail_compressed_renames = false;
  // The write succeeds although compression failed: the result of compressing a copy is not passed
  // on.
  ASSERT_FALSE(full) << full.Text();
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"app-2024-03-05T07-08-09.123.log", "app.log"}));

  // Moves the next copy's stamp from 07-08-09 to 07-09-09, so that the two copies differ by time
  // alone.
  clock.now.seconds += 60;
  ASSERT_FALSE(file.Write("3" + chunk));

  EXPECT_EQ(dir.List(),
            (std::vector<std::string>{"app-2024-03-05T07-08-09.123.log.gz",
                                      "app-2024-03-05T07-09-09.123.log.gz", "app.log"}));
  EXPECT_EQ(Gunzip(dir.Path("app-2024-03-05T07-08-09.123.log.gz")), "1" + chunk);
  EXPECT_EQ(Gunzip(dir.Path("app-2024-03-05T07-09-09.123.log.gz")), "2" + chunk);
}

// Lines never go through a link at the log's name; a rotation gives the new log the old one's
// permission bits, never its group (a group an administrator gave the old log would otherwise
// be handed every later log too).
TEST(RotatingFileTest, TheLogIsNeverALinkAndARotatedLogPassesNoOwnerOn) {
  TempDir dir;
  const std::string target = dir.Write("elsewhere.txt", "keep");
  ASSERT_EQ(::symlink(target.c_str(), dir.Path("linked.log").c_str()), 0);
  RotatingFile linked({.file_name = dir.Path("linked.log")});
  // The link is found without being followed, and opening it with O_NOFOLLOW then fails, so the
  // write returns an error and the target keeps its text.
  EXPECT_TRUE(linked.Write("line\n"));
  EXPECT_EQ(dir.Read("elsewhere.txt"), "keep");

  if (::geteuid() != 0) PAVLET_CANNOT_RUN("needs root to give the log another group");
  Clock clock;
  const std::string name = dir.Path("app.log");
  // Compression is off so that the copy keeps its plain ".log" name, which is checked below.
  RotatingFile file({.file_name = name, .max_size_mb = 1, .compress = false, .now = clock.Fn()});
  ASSERT_FALSE(file.Write(std::string(600 * 1024, 'a')));
  constexpr gid_t kStaff = 50;
  ASSERT_EQ(::chown(name.c_str(), 0, kStaff), 0);
  ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
  ASSERT_FALSE(file.Write(std::string(600 * 1024, 'b')));
  ASSERT_TRUE(dir.Exists("app-2024-03-05T07-08-09.123.log"));
  struct stat info{};
  ASSERT_EQ(::stat(name.c_str(), &info), 0);
  // The new log is a fresh file and has the process's own user and group; only the permission bits
  // 0640 come from the old one.
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(info.st_gid, ::getegid());
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(RotatingFileTest, RotatesAFullFileFoundAtFirstWrite) {
  TempDir dir;
  Clock clock;
  // Two bytes below the limit: adding the 3 bytes of "abc" gives 1048577, one too many, so the
  // file found is rotated before it is ever opened for writing.
  dir.Write("app.log", std::string(kMegabyte - 2, 'a'));
  RotatingFile file(
      {.file_name = dir.Path("app.log"), .max_size_mb = 1, .compress = false, .now = clock.Fn()});
  ASSERT_FALSE(file.Write("abc"));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"app-2024-03-05T07-08-09.123.log", "app.log"}));
  EXPECT_EQ(dir.Read("app-2024-03-05T07-08-09.123.log").size(), kMegabyte - 2);
  EXPECT_EQ(dir.Read("app.log"), "abc");
}

TEST(RotatingFileTest, KeepsOnlyTheNewestBackupsAndNoneWithinOneMillisecondIsLost) {
  TempDir dir;
  Clock clock;  // stands still: every rotation happens in the same millisecond
  RotatingFile file({.file_name = dir.Path("app.log"),
                     .max_size_mb = 1,
                     .max_backups = 2,
                     .compress = false,
                     .now = clock.Fn()});
  const std::string chunk(700 * 1024, 'x');
  // The first write fills the log and each later one rotates. The copies of '1', '2' and '3' want
  // the stamp .123; a taken name moves on by a millisecond, giving .123, .124 and .125. With two
  // copies kept, .123 is the oldest and goes.
  for (char mark : {'1', '2', '3', '4'}) {
    ASSERT_FALSE(file.Write(std::string(1, mark) + chunk));
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"app-2024-03-05T07-08-09.124.log",
                                                  "app-2024-03-05T07-08-09.125.log", "app.log"}));
  EXPECT_EQ(dir.Read("app-2024-03-05T07-08-09.124.log")[0], '2');
  EXPECT_EQ(dir.Read("app-2024-03-05T07-08-09.125.log")[0], '3');
  EXPECT_EQ(dir.Read("app.log")[0], '4');
}

TEST(RotatingFileTest, FirstOpenRemovesOldCopiesAndCompressesTheRest) {
  TempDir dir;
  Clock clock;
  const std::string recent = "app-2024-02-20T00-00-00.000.log";    // 14 days old
  const std::string old = "app-2024-01-20T00-00-00.000.log.gz";    // 45 days old
  const std::string leftover = "app-2024-03-01T00-00-00.000.log";  // its ".gz" was finished
  for (const std::string& name : {recent, old, leftover, leftover + ".gz", std::string("app.txt"),
                                  std::string("other-2024-01-20T00-00-00.000.log")}) {
    // The ".gz" files hold plain text here, so a copy that gets compressed can be told from one
    // that is left alone.
    dir.Write(name, "content of " + name);
  }
  RotatingFile file({.file_name = dir.Path("app.log"), .max_age_days = 30, .now = clock.Fn()});
  // Copies are tidied on the first open, without any rotation. The age limit falls on 2024-02-04,
  // between `old` and `recent`.
  ASSERT_FALSE(file.Write("line\n"));

  EXPECT_EQ(dir.List(), (std::vector<std::string>{recent + ".gz", leftover + ".gz", "app.log",
                                                  "app.txt", "other-2024-01-20T00-00-00.000.log"}));
  EXPECT_EQ(Gunzip(dir.Path(recent + ".gz")), "content of " + recent);
  // The text still names the ".gz" file, so the finished copy was kept as it was and the plain one
  // beside it was removed, not compressed over it.
  EXPECT_EQ(Gunzip(dir.Path(leftover + ".gz")), "content of " + leftover + ".gz");
}

TEST(RotatingFileTest, LinesFromSeveralThreadsStayWholeAcrossRotations) {
  TempDir dir;
  // A line is 10241 bytes, so 102 fit into one file and the 400 lines need four: three rotations,
  // below the 10 copies kept, so no line is lost to tidying.
  RotatingFile file({.file_name = dir.Path("app.log"), .max_size_mb = 1, .max_backups = 10});
  constexpr int kThreads = 4, kLines = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&file, t] {
      const std::string line = std::string(10 * 1024, static_cast<char>('a' + t)) + "\n";
      // EXPECT rather than ASSERT, which would only leave the lambda and not the test.
      for (int i = 0; i < kLines; ++i) EXPECT_FALSE(file.Write(line));
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::string all;
  for (const std::string& name : dir.List()) all += Gunzip(dir.Path(name));  // reads plain too
  std::map<char, int> lines;
  // Walks the joined text line by line; `at` moves past the newline at the end of the body. A line
  // of the wrong length or with mixed letters means that two writes ran into each other.
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string_view line(all.data() + at, end - at);
    ASSERT_EQ(line.size(), 10u * 1024);
    ASSERT_EQ(line.find_first_not_of(line[0]), std::string_view::npos) << "interleaved";
    ++lines[line[0]];
    at = end + 1;
  }
  EXPECT_EQ(lines,
            (std::map<char, int>{{'a', kLines}, {'b', kLines}, {'c', kLines}, {'d', kLines}}));
  EXPECT_GT(dir.List().size(), 3u);
}

TEST(RotatingFileTest, FolderThatCannotBeCreatedFailsEveryWrite) {
  TempDir dir;
  dir.Write("plain", "a regular file");
  RotatingFile file({.file_name = dir.Path("plain/logs/app.log")});
  EXPECT_TRUE(file.Write("one\n"));
  // The second write fails as well: no file was opened by the first, so the folder is tried again
  // each time.
  EXPECT_TRUE(file.Write("two\n"));
  EXPECT_EQ(dir.Read("plain"), "a regular file");
}

}  // namespace
}  // namespace pavlet::logger
