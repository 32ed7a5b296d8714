/*
 * Puts INI files into the installation and temporary folders of a ManagerFixture and checks which
 * of them get copied or read, and with what result. Each block and each table row builds its own
 * fixture, so files from one case cannot reach the next.
 */
#include "legacy/ini_copies.h"

#include <gtest/gtest.h>

#include "fakes/manager_fixture.h"
#include "fakes/ok.h"

namespace pavlet {
namespace {

TEST(EnsureWorkingCopyAndBackupTest, CopiesOneOntoTheOther) {
  {
    ManagerFixture f;
    EXPECT_EQ(EnsureWorkingCopyAndBackup(f.manager()).Text(),
              "no OstrelMobile found in installation dir " + f.dir.Path("temp"));
  }
  {
    ManagerFixture f;
    f.Put("temp/OstrelMobile.ini", LegacyIni(""));
    ASSERT_FALSE(EnsureWorkingCopyAndBackup(f.manager()));
    EXPECT_EQ(f.Read("temp/OstrelMobile.ini.backup"), LegacyIni(""));
  }
  {
    ManagerFixture f;
    // The ID 5 shows that the content came from the backup.
    f.Put("temp/OstrelMobile.ini.backup", LegacyIni("5"));
    ASSERT_FALSE(EnsureWorkingCopyAndBackup(f.manager()));
    EXPECT_EQ(f.Read("temp/OstrelMobile.ini"), LegacyIni("5"));
  }
}

// The largest 64-bit value, 18446744073709551615, is accepted and the next number is refused as an
// overflow.
TEST(CurrentDCRegIDTest, DCRegIdValues) {
  struct Case {
    std::string dc_reg_id;
    std::uint64_t want;
    // Empty for success, because the error of a good result has an empty text.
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
    f.Put("install/OstrelMobile.ini", LegacyIni(c.dc_reg_id));
    auto found = CurrentDCRegID(f.manager(), TaskFor(""));
    EXPECT_EQ(found.err().Text(), c.error) << c.dc_reg_id;
    if (found.ok()) {
      EXPECT_EQ(found.value(), c.want) << c.dc_reg_id;
    }
  }
}

TEST(CurrentDCRegIDTest, FallsBackToTheBackupAndReportsUnreadableFiles) {
  {
    ManagerFixture f;
    // With neither file there the result is 0 and a success, so the log entry is what records the
    // missing files.
    auto found = CurrentDCRegID(f.manager(), TaskFor(""));
    EXPECT_FALSE(found.err());
    EXPECT_EQ(found.value(), 0u);
    EXPECT_TRUE(
        f.capture.Contains("ErrFailedToProcess OstrelMobile.ini.backup not found at location"));
  }
  {
    ManagerFixture f;
    f.Put("temp/OstrelMobile.ini.backup", LegacyIni("9"));
    EXPECT_EQ(Ok(CurrentDCRegID(f.manager(), TaskFor(""))), 9u);
  }
  {
    ManagerFixture f;
    // The file exists but lacks DCRegId, so the call must fail and not turn to the backup.
    f.Put("install/OstrelMobile.ini", "[MACHINE_INFO]\nRegisterID=x\n");
    auto found = CurrentDCRegID(f.manager(), TaskFor(""));
    // Searching backwards from position 0 can match only at the start, so this compares the prefix
    // and leaves the cause open.
    EXPECT_EQ(found.err().Text().rfind(
                  "Ostrel installation found but failed to read " + f.Installed() + ". Error:", 0),
              0u)
        << found.err().Text();
  }
}

}  // namespace
}  // namespace pavlet
