/*
 * Runs the INI readers and writers on real files in a temporary folder. Values read and most error
 * texts are compared exactly. Writers are judged by the whole text of the file afterwards, so a
 * line that was lost or moved shows up as well as a wrong value. The remaining tests cover the
 * permission bits and calls that must fail without touching the file.
 */
#include "legacy/ini_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "env/real_env.h"
#include "fakes/ok.h"
#include "fakes/temp_dir.h"

namespace pavlet {
namespace {

// Ends right after its last key. A rewrite puts an empty line after each section, which is why the
// expected texts below end in one more line break than this.
constexpr char kRegistered[] =
    "[CONTROLLER_INFO]\nMemberId=50011\nSiteId=1100\n\n"
    "[MACHINE_INFO]\nMachineName=host-1\nRegisterID=77\nDCRegId=123456\nAgentType=RUVO\n";

TEST(IniAccessTest, Reads) {
  TempDir dir;
  auto env = NewRealEnv();
  std::string path = dir.Write("OstrelMobile.ini", kRegistered);

  auto ids = ReadLegacyRegIDs(*env, path);
  ASSERT_TRUE(ids.ok()) << ids.err().Text();
  EXPECT_EQ(ids.value().RegisterID, "77");
  EXPECT_EQ(ids.value().DCRegID, "123456");

  auto partner = ReadLegacyPartnerInfo(*env, path);
  ASSERT_TRUE(partner.ok()) << partner.err().Text();
  EXPECT_EQ(partner.value(), (std::vector<std::string>{"50011", "1100", "RUVO"}));

  EXPECT_EQ(Ok(ReadLegacyIniValue(*env, path, "MACHINE_INFO", "MachineName")), "host-1");
}

TEST(IniAccessTest, ReadFailuresNameWhatIsMissing) {
  TempDir dir;
  auto env = NewRealEnv();
  std::string missing = dir.Path("none.ini");
  // The error of the Env comes through with nothing put in front of it, so both readers give the
  // same text.
  EXPECT_EQ(ReadLegacyRegIDs(*env, missing).err().Text(),
            "open " + missing + ": no such file or directory");
  EXPECT_EQ(ReadLegacyIniValue(*env, missing, "A", "k").err().Text(),
            "open " + missing + ": no such file or directory");

  // RegisterID is looked up first and is there, so the error has to name the second key.
  std::string no_dc = dir.Write("no_dc.ini", "[MACHINE_INFO]\nRegisterID=77\n");
  EXPECT_EQ(ReadLegacyRegIDs(*env, no_dc).err().Text(),
            "key \"DCRegId\" not found in section \"MACHINE_INFO\"");
  // The key exists, but in another section. The section is checked before the key, so the error
  // names the section.
  std::string no_section = dir.Write("no_section.ini", "[OTHER]\nRegisterID=77\n");
  EXPECT_EQ(ReadLegacyRegIDs(*env, no_section).err().Text(), "section \"MACHINE_INFO\" not found");

  // Each text gets one lookup further than the one before: the first fails at the member ID, the
  // second at the site ID, the third at the agent type. The reader's own message follows the
  // prefix.
  const struct {
    const char* text;
    const char* error;
  } partner_cases[] = {
      {"[MACHINE_INFO]\nAgentType=RUVO\n",
       "failed to get member id section \"CONTROLLER_INFO\" not found"},
      {"[CONTROLLER_INFO]\nMemberId=1\n",
       "failed to get site id key \"SiteId\" not found in section \"CONTROLLER_INFO\""},
      {"[CONTROLLER_INFO]\nMemberId=1\nSiteId=2\n",
       "failed to get agent type section \"MACHINE_INFO\" not found"},
  };
  for (const auto& c : partner_cases) {
    auto partner = ReadLegacyPartnerInfo(*env, dir.Write("partner.ini", c.text));
    EXPECT_EQ(partner.err().Text(), c.error) << c.text;
  }
}

struct WriteCase {
  const char* name;
  const char* before;
  // Any callable fits here, so one table can drive different writers; the Error it returns is
  // empty on success.
  std::function<Error(Env&, const std::string&)> write;
  const char* after;
};

TEST(IniAccessTest, WritersChangeOnlyTheirKeys) {
  auto dc = [](const char* id) {
    // Captures the pointer and not the characters, which suits string literals because they last
    // as long as the program.
    return [id](Env& env, const std::string& path) { return UpdateLegacyDCRegID(env, path, id); };
  };
  // In the second case a blank line follows "; note", so the comment belongs to MACHINE_INFO and
  // the new key goes below it. In the third the text has no final line break, and its last line
  // must still be read as a key.
  const WriteCase cases[] = {
      {"DCRegId replaced", kRegistered, dc("999"),
       "[CONTROLLER_INFO]\nMemberId=50011\nSiteId=1100\n\n"
       "[MACHINE_INFO]\nMachineName=host-1\nRegisterID=77\nDCRegId=999\nAgentType=RUVO\n\n"},
      {"DCRegId appended last in its section", "[MACHINE_INFO]\nRegisterID=77\n; note\n\n[X]\n",
       dc("5"), "[MACHINE_INFO]\nRegisterID=77\n; note\nDCRegId=5\n\n[X]\n\n"},
      {"MACHINE_INFO appended at the end", "# legacy\n[CONTROLLER_INFO]\nMemberId=1", dc("5"),
       "# legacy\n[CONTROLLER_INFO]\nMemberId=1\n\n[MACHINE_INFO]\nDCRegId=5\n\n"},
      {"section RegID", "[Dev1]\nName=a\n\n[Dev2]\nName=b\n",
       [](Env& env, const std::string& path) {
         // Dev1 is not the last section, so the new key has to land inside it and not at the end
         // of the file.
         return UpdateLegacySectionRegID(env, path, "Dev1", "42");
       },
       "[Dev1]\nName=a\nRegID=42\n\n[Dev2]\nName=b\n\n"},
      {"reset", kRegistered,
       [](Env& env, const std::string& path) {
         // Both keys exist and are replaced where they stand: DCRegId stays below RegisterID
         // although it is set first.
         auto name = ResetLegacyRegIDs(env, path, "88");
         return name.err();
         EXPECT_EQ(name.value(), "host-1");
       },
       "[CONTROLLER_INFO]\nMemberId=50011\nSiteId=1100\n\n"
       "[MACHINE_INFO]\nMachineName=host-1\nRegisterID=88\nDCRegId=\nAgentType=RUVO\n\n"},
      {"reset adds what is missing", "[MACHINE_INFO]\nAgentType=RUVO\n",
       [](Env& env, const std::string& path) {
         // None of the three keys exists, so they are appended in the order in which they are set.
         auto name = ResetLegacyRegIDs(env, path, "88");
         return name.err();
         EXPECT_EQ(name.value(), "");
       },
       "[MACHINE_INFO]\nAgentType=RUVO\nDCRegId=\nRegisterID=88\nMachineName=\n\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir.Write("OstrelMobile.ini", c.before);
    Error err = c.write(*NewRealEnv(), path);
    ASSERT_FALSE(err) << c.name << ": " << err.Text();
    EXPECT_EQ(dir.Read("OstrelMobile.ini"), c.after) << c.name;
    // Whatever a write puts beside the file on its way must be gone afterwards.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"OstrelMobile.ini"}) << c.name;
  }
}

TEST(IniAccessTest, RewriteKeepsTheFileMode) {
  TempDir dir;
  auto env = NewRealEnv();
  std::string path = dir.Write("OstrelMobile.ini", kRegistered);
  // The text holds no proxy password, so LegacyIniMode asks for 0644. The check below shows that
  // this does not widen the mode of a file that already exists.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_FALSE(UpdateLegacyDCRegID(*env, path, "1"));
  struct stat info{};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(IniAccessTest, FailedWritersChangeNothing) {
  TempDir dir;
  auto env = NewRealEnv();
  // Not loadable: missing, or a folder in the file's place.
  EXPECT_TRUE(UpdateLegacyDCRegID(*env, dir.Path("none.ini"), "1"));
  EXPECT_TRUE(ResetLegacyRegIDs(*env, dir.Path("none.ini"), "1").err());
  // Writing a file beneath it turns "folder.ini" into a folder, which cannot be read as a file.
  dir.Write("folder.ini/inside", "");
  EXPECT_TRUE(UpdateLegacySectionRegID(*env, dir.Path("folder.ini"), "A", "1"));
  // The failed calls must not have created "none.ini" either.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"folder.ini"});

  // A value that would add lines to the file.
  std::string path = dir.Write("OstrelMobile.ini", kRegistered);
  EXPECT_EQ(UpdateLegacyDCRegID(*env, path, "1\n[X]").Text(),
            "value of key \"DCRegId\" in section \"MACHINE_INFO\" holds a line break");
  // DCRegId has already been emptied in memory when the carriage return gets RegisterID refused,
  // so this covers a change that fails after its first step.
  EXPECT_TRUE(ResetLegacyRegIDs(*env, path, "1\rDCRegId=2").err());
  EXPECT_EQ(dir.Read("OstrelMobile.ini"), kRegistered);
}

}  // namespace
}  // namespace pavlet
