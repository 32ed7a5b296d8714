#include "legacy/install.h"

#include <gtest/gtest.h>

#include "fakes/manager_fixture.h"
#include "fakes/ok.h"

namespace pavlet {
namespace {

TEST(InstallOstrelTest, GeneratesARuvoFileWhenTokenPresentAndCopiesMissing) {
  ManagerFixture f;
  f.dc->Answer("http://primary", 200, "OK|x|123");
  ASSERT_FALSE(InstallOstrel(f.manager(), TaskFor("ep"), "tok")) << f.capture.Dump();
  EXPECT_EQ(f.tokens->tokens, std::vector<std::string>{"tok"});
  // Written into the working folder, which holds the working copy here; it then got the ID, and
  // the backup was made from it.
  const std::string written = f.Read("temp/OstrelMobile.ini");
  EXPECT_NE(written.find("[CONTROLLER_INFO]\nVersionNumber=20060815\nMemberId=M1\nSiteId=S1\n"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("DCRegId=123\nIamLive=2\nAgentType=RUVO\n"), std::string::npos) << written;
  EXPECT_EQ(f.Read("temp/OstrelMobile.ini.backup"), written);
  EXPECT_EQ(f.env->Mode(f.Working()), 0644u);
  EXPECT_EQ(f.dc->sent.at(0).url, "http://primary/tfr_wplinuxreg.asp?mmid=M1&sid=S1&rty=RUVO");
  EXPECT_TRUE(f.capture.Contains("Generated RegID via webpost. RegID: 123"));
}

TEST(InstallOstrelTest, RestoresFromTheBackupWithoutToken) {
  ManagerFixture f;
  f.Put("temp/OstrelMobile.ini.backup", LegacyIni(""));
  Error err = InstallOstrel(f.manager(), TaskFor("ep"), "tok-ignored");
  // The restored copy goes to the platform's installation folder; the temporary copies still
  // lack a working copy, so member and site come from the backup.
  EXPECT_EQ(f.env->Calls("chdir "), std::vector<std::string>{f.dir.Path("korvane/tmp")});
  EXPECT_EQ(f.Read("korvane/tmp/OstrelMobile.ini"), LegacyIni(""));
  EXPECT_TRUE(f.tokens->tokens.empty());
  EXPECT_TRUE(f.capture.Contains("Token not present and OstrelMobile.ini not found."));
  EXPECT_EQ(err.Text().rfind("failed to generate RegID via webpost with err: ", 0), 0u);
}

TEST(InstallOstrelTest, RestoreFailureAndGenerationFailure) {
  {
    ManagerFixture f;
    EXPECT_EQ(InstallOstrel(f.manager(), TaskFor("ep"), "")
                  .Text()
                  .rfind("failed to create OstrelMobile.ini with error : open ", 0),
              0u);
  }
  {
    ManagerFixture f;
    f.tokens->error = "token service down";
    EXPECT_EQ(InstallOstrel(f.manager(), TaskFor("ep"), "tok").Text(),
              "failed to create OstrelMobile.ini with error Error in getting partner details "
              "from token GET api : token service down");
    EXPECT_TRUE(f.env->Calls("write ").empty());
  }
  {
    ManagerFixture f;
    f.env->Fail("write " + f.Working(), "open " + f.Working() + ": read-only file system");
    EXPECT_EQ(InstallOstrel(f.manager(), TaskFor("ep"), "tok").Text(),
              "failed to create OstrelMobile.ini with error Error creating " + f.Working() +
                  " , err : open " + f.Working() + ": read-only file system");
  }
}

// A generated file goes into the process's working folder: the one it started in, or the one a
// restore earlier in the process entered.
TEST(InstallOstrelTest, GeneratedFileFollowsTheWorkingFolder) {
  {
    ManagerFixture f;
    // No backup: the restore enters its folder, then fails to copy.
    ASSERT_TRUE(InstallOstrel(f.manager(), TaskFor("ep"), ""));
    EXPECT_TRUE(InstallOstrel(f.manager(), TaskFor("ep"), "tok"));
    EXPECT_EQ(f.env->Calls("write "),
              std::vector<std::string>{f.dir.Path("korvane/tmp/OstrelMobile.ini")});
  }
  {
    ManagerFixture f;
    const std::string folder = f.dir.Path("korvane/tmp");
    f.env->Fail("chdir " + folder, "chdir " + folder + ": no such file or directory");
    ASSERT_TRUE(InstallOstrel(f.manager(), TaskFor("ep"), ""));
    EXPECT_TRUE(f.capture.Contains("unable to change directory to " + f.dir.Path("korvane/tmp") +
                                   " error: chdir "));
    EXPECT_TRUE(InstallOstrel(f.manager(), TaskFor("ep"), "tok"));
    EXPECT_EQ(f.env->Calls("write "), std::vector<std::string>{f.Working()});
  }
  {
    ManagerFixture f;
    f.working_folder = Error::New("getwd: no such file or directory");
    EXPECT_EQ(InstallOstrel(f.manager(), TaskFor("ep"), "tok").Text(),
              "failed to obtain current working directory with err: getwd: no such file or "
              "directory");
    EXPECT_TRUE(f.tokens->tokens.empty());
  }
}

}  // namespace
}  // namespace pavlet
