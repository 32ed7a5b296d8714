/*
 * Drives the manager's INI preparation, registration ID reading and installation through a
 * ManagerFixture, then checks the returned errors, the files left in the fixture's folders, the
 * log text and the recorded calls. Each block builds a fixture of its own, so neither files nor
 * the working folder carry over between cases. Within a block, repeated calls go to the same
 * fixture and may depend on what an earlier call left behind.
 */
#include <gtest/gtest.h>

#include "support/manager_fixture.h"

namespace pavlet {
namespace {

// Covers the three starting states: neither copy gives an error naming the temporary folder, and
// either copy alone is duplicated under the other name with its content unchanged.
TEST(AssertLegacyConfigFileTest, CopiesOneOntoTheOther) {
  {
    ManagerFixture f;
    EXPECT_EQ(f.manager().EnsureWorkingCopyAndBackup().Text(),
              "no OstrelMobile found in installation dir " + f.dir.Path("temp"));
  }
  {
    ManagerFixture f;
    f.dir.Write("temp/OstrelMobile.ini", LegacyIni(""));
    // An Error tests true when it holds a failure, so ASSERT_FALSE demands success.
    ASSERT_FALSE(f.manager().EnsureWorkingCopyAndBackup());
    EXPECT_EQ(f.dir.Read("temp/OstrelMobile.ini.backup"), LegacyIni(""));
  }
  {
    ManagerFixture f;
    f.dir.Write("temp/OstrelMobile.ini.backup", LegacyIni("5"));
    ASSERT_FALSE(f.manager().EnsureWorkingCopyAndBackup());
    EXPECT_EQ(f.dir.Read("temp/OstrelMobile.ini"), LegacyIni("5"));
  }
}

TEST(CheckPrerequisitesTest, DCRegIdValues) {
  // An empty ID means not registered and gives 0 without an error, while a written 0 is refused.
  // 18446744073709551615 is 2^64 - 1, the largest value that fits; one more must be an error and
  // not wrap round to 0.
  struct Case {
    std::string dc_reg_id;
    std::uint64_t want;
    std::string error;
  } cases[] = {
      {"", 0, ""},
      {"42", 42, ""},
      {"007", 7, ""},
      {"18446744073709551615", 18446744073709551615ULL, ""},
      {"0", 0, "Invalid DcRegId 0"},
      {"12a", 0, "Invalid DcRegId 12a"},
      {"-1", 0, "Invalid DcRegId -1"},
      {"18446744073709551616", 0, "Invalid DcRegId 18446744073709551616"},
  };
  for (const auto& c : cases) {
    ManagerFixture f;
    f.dir.Write("install/OstrelMobile.ini", LegacyIni(c.dc_reg_id));
    auto found = f.manager().CurrentDCRegID("tx");
    EXPECT_EQ(found.value, c.want) << c.dc_reg_id;
    EXPECT_EQ(found.err.Text(), c.error) << c.dc_reg_id;
  }
}

TEST(CheckPrerequisitesTest, FallsBackToTheBackupAndReportsUnreadableFiles) {
  {
    // With neither file present the result is still 0 without an error; only the log tells that
    // the backup was looked for.
    ManagerFixture f;
    auto found = f.manager().CurrentDCRegID("tx");
    EXPECT_EQ(found.value, 0u);
    EXPECT_FALSE(found.err);
    EXPECT_TRUE(
        f.capture.Contains("ErrFailedToProcess OstrelMobile.ini.backup not found at location"));
  }
  {
    ManagerFixture f;
    f.dir.Write("temp/OstrelMobile.ini.backup", LegacyIni("9"));
    EXPECT_EQ(f.manager().CurrentDCRegID("tx").value, 9u);
  }
  {
    ManagerFixture f;
    // The installed file exists but does not yield an ID, which must be an error naming that file,
    // unlike a missing one.
    f.dir.Write("install/OstrelMobile.ini", "[MACHINE_INFO]\nRegisterID=x\n");
    auto found = f.manager().CurrentDCRegID("tx");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the cause after "Error:" is left open.
    EXPECT_EQ(found.err.Text().rfind(
                  "Ostrel installation found but failed to read " + f.Installed() + ". Error:", 0),
              0u)
        << found.err.Text();
  }
}

TEST(InstallOstrelTest, GeneratesARuvoFileWhenTokenPresentAndCopiesMissing) {
  ManagerFixture f;
  f.ini_generator->content = LegacyIni("");
  // The ID is the third field of the answer, here 123.
  f.dc->Answer("http://primary", 200, "OK|x|123");
  ASSERT_FALSE(f.manager().InstallOstrel("tx", "tok", "ep", nullptr));
  EXPECT_EQ(f.ini_generator->calls, std::vector<std::string>{"RUVO|tok|" + f.dir.Path("temp")});
  // The working copy has the ID; the backup was made from it.
  EXPECT_EQ(f.dir.Read("temp/OstrelMobile.ini"), LegacyIni("123"));
  EXPECT_EQ(f.dir.Read("temp/OstrelMobile.ini.backup"), LegacyIni("123"));
  EXPECT_TRUE(f.capture.Contains("Generated RegID via webpost. RegID: 123"));
}

TEST(InstallOstrelTest, RestoresFromTheBackupWithoutToken) {
  // A token is passed, but unlike in the test above a backup exists: it must be restored and the
  // generator left alone.
  ManagerFixture f;
  f.dir.Write("temp/OstrelMobile.ini.backup", LegacyIni(""));
  Error err = f.manager().InstallOstrel("tx", "tok-ignored", "ep", nullptr);
  // The restored copy goes to the platform's installation folder; the temporary copies still
  // lack a working copy, so member and site come from the backup.
  EXPECT_EQ(f.changed_directories, std::vector<std::string>{f.dir.Path("korvane/tmp")});
  EXPECT_EQ(f.dir.Read("korvane/tmp/OstrelMobile.ini"), LegacyIni(""));
  EXPECT_TRUE(f.ini_generator->calls.empty());
  EXPECT_TRUE(f.capture.Contains("Token not present and OstrelMobile.ini not found."));
  // The restore succeeds and the install fails later, at registration.
  EXPECT_EQ(err.Text().rfind("failed to generate RegID via webpost with err: ", 0), 0u);
}

TEST(InstallOstrelTest, RestoreFailureAndGenerationFailure) {
  {
    // Without a token or a backup, the restore fails on opening its source.
    ManagerFixture f;
    EXPECT_EQ(f.manager()
                  .InstallOstrel("tx", "", "ep", nullptr)
                  .Text()
                  .rfind("failed to create OstrelMobile.ini with error : open ", 0),
              0u);
  }
  {
    ManagerFixture f;  // the config manager fails
    EXPECT_EQ(f.manager().InstallOstrel("tx", "tok", "ep", nullptr).Text(),
              "failed to create OstrelMobile.ini with error token service down");
  }
}

// A generated file goes into the process's working folder: the one it started in, or the one a
// restore earlier in the process entered.
TEST(InstallOstrelTest, GeneratedFileFollowsTheWorkingFolder) {
  {
    ManagerFixture f;
    // No backup: the restore enters its folder, then fails to copy.
    ASSERT_TRUE(f.manager().InstallOstrel("tx", "", "ep", nullptr));
    // This call fails too; what counts is the folder handed to the generator, which shows that the
    // failed restore still moved the working folder.
    EXPECT_TRUE(f.manager().InstallOstrel("tx", "tok", "ep", nullptr));
    EXPECT_EQ(f.ini_generator->calls,
              std::vector<std::string>{"RUVO|tok|" + f.dir.Path("korvane/tmp")});
  }
  {
    ManagerFixture f;
    // When the folder cannot be entered, the manager must go on using the starting folder, so the
    // later generation goes to temp.
    f.effects.files.change_directory = [](const std::string& path) -> Result<std::string> {
      return {{}, Errorf("chdir %s: no such file or directory", path)};
    };
    ASSERT_TRUE(f.manager().InstallOstrel("tx", "", "ep", nullptr));
    EXPECT_TRUE(f.capture.Contains("unable to change directory to " + f.dir.Path("korvane/tmp") +
                                   " error: chdir "));
    EXPECT_TRUE(f.manager().InstallOstrel("tx", "tok", "ep", nullptr));
    EXPECT_EQ(f.ini_generator->calls, std::vector<std::string>{"RUVO|tok|" + f.dir.Path("temp")});
  }
  {
    ManagerFixture f;
    // An unknown working folder must stop the install before the generator is called, since there
    // is no place to write the file.
    f.working_folder = {{}, Error::New("getwd: no such file or directory")};
    EXPECT_EQ(f.manager().InstallOstrel("tx", "tok", "ep", nullptr).Text(),
              "failed to obtain current working directory with err: getwd: no such file or "
              "directory");
    EXPECT_TRUE(f.ini_generator->calls.empty());
  }
}

}  // namespace
}  // namespace pavlet
