/*
 * Checks the move record on real files in a temporary folder: the exact text written, the file
 * mode, what is read back and which inputs fail. The fixture supplies the folder, a log that keeps
 * its lines and the real environment that the writes and reads go through.
 */
#include "legacy/move_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "env/real_env.h"
#include "fakes/capture_log.h"
#include "fakes/temp_dir.h"

namespace pavlet {
namespace {

// The record on real files, through the real environment.
struct MoveRecordTest : testing::Test {
  Result<std::shared_ptr<MoveSiteConfig>> Read(const std::string& path) {
    return ReadMoveSite(*env, *capture.log, path);
  }

  TempDir dir;
  CaptureLog capture;
  std::unique_ptr<Env> env = NewRealEnv();
};

TEST_F(MoveRecordTest, WritesIndentedJSONAndReadsItBack) {
  const std::string path = dir.Path("move.json");
  // An Error tests true when it holds a failure, so ASSERT_FALSE asks for a successful write.
  ASSERT_FALSE(WriteMoveSite(*env, path, MoveSiteConfig{true, "site-42"}));
  EXPECT_EQ(dir.Read("move.json"),
            "{\n   \"IsMoveSiteInitiated\": true,\n   \"MoveToSite\": \"site-42\"\n}\n");
  struct stat info{};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  auto read = Read(path);
  ASSERT_TRUE(read.ok()) << read.err().Text();
  EXPECT_TRUE(MoveUnderWay(read.value().get()));
  EXPECT_EQ(read.value()->MoveToSite, "site-42");
}

TEST_F(MoveRecordTest, ClearingKeepsTheFileMode) {
  const std::string path = dir.Write("move.json", "old");
  // 0600 differs from the 0644 of a new file, so a replacement that lost the old mode would show
  // below.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_FALSE(WriteMoveSite(*env, path, MoveSiteConfig{}));
  EXPECT_EQ(dir.Read("move.json"),
            "{\n   \"IsMoveSiteInitiated\": false,\n   \"MoveToSite\": \"\"\n}\n");
  struct stat info{};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(MoveRecordTest, NullIsAnIdleRecordAndFailuresGiveNone) {
  auto idle = Read(dir.Write("null.json", "null\n"));
  ASSERT_TRUE(idle.ok()) << idle.err().Text();
  EXPECT_FALSE(MoveUnderWay(idle.value().get()));

  EXPECT_EQ(WriteMoveSite(*env, dir.Path("no/such/folder/move.json"), {}).Text(),
            "ErrJSONFileCreateError");
  EXPECT_FALSE(Read(dir.Path("missing.json")).ok());
  // The text is valid JSON; the number where the decoder wants text makes this read fail.
  EXPECT_FALSE(Read(dir.Write("bad.json", R"({"MoveToSite": 1})")).ok());
  EXPECT_TRUE(capture.Contains("Unable-To-Parse-Data")) << capture.Dump();
}

}  // namespace
}  // namespace pavlet
