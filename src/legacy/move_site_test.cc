/*
 * Runs MoveAgentToSite on a ManagerFixture, with files, web answers and failures set up
 * beforehand, and checks the returned error, the requests sent, the INI copies and the record left
 * on file. That record is the main thread: cleared after a finished move or a caught fault, still
 * under way after a failed step, and absent when a blank site is refused.
 */
#include "legacy/move_site.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/json.h"
#include "fakes/manager_fixture.h"
#include "legacy/move_record.h"

namespace pavlet {
namespace {

// "initiated|site" of the move-site file; "<none>" when it is missing or not a record.
std::string RecordOnFile(const ManagerFixture& f) {
  if (!f.env->Has(f.MoveSiteFile())) return "<none>";
  // With false as the third argument a broken text gives a discarded value instead of an
  // exception, and is_object() is false for it.
  Json json = Json::parse(f.env->Get(f.MoveSiteFile()), nullptr, false);
  if (!json.is_object()) return "<none>";
  // A cleared record gives "false|", while one without the site key gives "false|?", so an empty
  // site and a missing one stay apart.
  return std::string(json.value("IsMoveSiteInitiated", false) ? "true" : "false") + "|" +
         json.value("MoveToSite", "?");
}

// Both temporary copies registered as 42, no uninstall script: the uninstall marks 42 through
// the web post and the registration returns 99.
void RegisteredMachine(ManagerFixture& f) {
  f.Put("temp/OstrelMobile.ini", LegacyIni("42"));
  f.Put("temp/OstrelMobile.ini.backup", LegacyIni("42"));
  f.dc->Answer("http://primary/tfr_wpagentuninstallpid.asp", 200, "done");
  f.dc->Answer("http://primary/tfr_wplinuxreg.asp", 200, "OK|x|99");
}

TEST(MoveSiteTest, UninstallsRegistersAnewAndClearsTheRecord) {
  ManagerFixture f;
  RegisteredMachine(f);
  // An unreadable record is no obstacle: the move starts from an idle one and rewrites the file.
  f.env->Put(f.MoveSiteFile(), "{not json");

  ASSERT_FALSE(MoveAgentToSite(f.manager(), TaskFor("ep-3"), "S1")) << f.capture.Dump();

  // Exactly two requests, in this order: the uninstall reports the old ID 42, then the
  // registration fetches 99. The reverse order would have the uninstall meet the new ID.
  ASSERT_EQ(f.dc->sent.size(), 2u);
  EXPECT_EQ(f.dc->sent[0].url, "http://primary/tfr_wpagentuninstallpid.asp");
  EXPECT_NE(f.dc->sent[0].body.find("<regid>42</regid>"), std::string::npos);
  EXPECT_TRUE(f.dc->sent[1].url.starts_with("http://primary/tfr_wplinuxreg.asp?"))
      << f.dc->sent[1].url;
  EXPECT_EQ(f.Read("temp/OstrelMobile.ini"), LegacyIni("99"));
  EXPECT_EQ(RecordOnFile(f), "false|");
  auto shared = f.manager().LoadMoveSite();
  ASSERT_TRUE(shared.ok()) << shared.err().Text();
  EXPECT_FALSE(MoveUnderWay(shared.value().get()));
}

TEST(MoveSiteTest, FailedStepsLeaveTheMoveUnderWay) {
  // Each case stops the move at a different step. The record has been written as under way by
  // then, and RunMove returns before the call that clears it.
  struct Case {
    const char* name;
    bool script_fails;
    std::string error;
  } cases[] = {
      {"uninstall", true, "error occurred while uninstalling Ostrel, error: exit status 3"},
      {"install", false,
       "failed to generate RegID via webpost with err: ERROR: Status: 500 , Response Body: no, "
       "err <nil>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerFixture f;
    RegisteredMachine(f);
    if (c.script_fails) {
      f.Put("install/OstrelUninstall.sh", "exit 3\n");
      f.env->Fail("run /bin/bash " + f.dir.Path("install/OstrelUninstall.sh"), "exit status 3");
    }
    // Replaces the 200 answer set by RegisteredMachine. The uninstall case returns before it
    // registers, so only the install case meets these answers.
    f.dc->Answer("http://primary/tfr_wplinuxreg.asp", 500, "no");
    f.dc->Answer("http://secondary", 500, "no");

    EXPECT_EQ(MoveAgentToSite(f.manager(), TaskFor("ep"), "S\"2\\").Text(), c.error);
    EXPECT_EQ(RecordOnFile(f), "true|S\"2\\");
    // Two spaces, because the logged message itself begins with one. An install failure must not
    // be logged under the uninstall's code.
    EXPECT_EQ(f.capture.Contains("ErrFailedToUninstallOstrel  1.0 error: "), c.script_fails);
  }
}

TEST(MoveSiteTest, BlankSiteTouchesNothing) {
  ManagerFixture f;
  RegisteredMachine(f);
  EXPECT_EQ(MoveAgentToSite(f.manager(), TaskFor("ep"), "").Text(), "ErrBlankSiteID");
  EXPECT_TRUE(f.capture.Contains("MoveAgent SiteID provided is blank"));
  // The blank check comes before the first record write, so no file appears at all.
  EXPECT_EQ(RecordOnFile(f), "<none>");
  EXPECT_TRUE(f.dc->sent.empty());
}

TEST(MoveSiteTest, BackupIsMadeBeforeTheUninstall) {
  // The flags say which INI copies exist at the start. With only the installed one, it is copied
  // to the backup, which then exists, so the second copy is skipped. With a working copy but no
  // backup, the installed one is passed over even though it exists.
  struct Case {
    bool working, backup, installed;
    std::vector<std::string> copies;  // "source>destination", folder names only
  } cases[] = {
      {false, false, true, {"install>backup"}},
      {true, false, true, {"temp>backup"}},
      {true, true, true, {}},
      {false, true, false, {}},
      // Nothing to copy from: both copies fail and the move goes on to the uninstall.
      {false, false, false, {"install>backup", "temp>backup"}},
  };
  for (const auto& c : cases) {
    ManagerFixture f;
    if (c.working) f.Put("temp/OstrelMobile.ini", LegacyIni("42"));
    if (c.backup) f.Put("temp/OstrelMobile.ini.backup", LegacyIni("42"));
    if (c.installed) f.Put("install/OstrelMobile.ini", LegacyIni("42"));
    // Stop right after the copies.
    f.Put("install/OstrelUninstall.sh", "exit 1\n");
    f.env->Fail("run /bin/bash " + f.dir.Path("install/OstrelUninstall.sh"), "exit status 1");
    EXPECT_TRUE(MoveAgentToSite(f.manager(), TaskFor("ep"), "S"));
    std::vector<std::string> copies;
    for (const auto& copy : f.env->Calls("copy ")) {
      // A call is recorded as "source destination" and split at the first space, so the fixture's
      // paths must not contain one.
      const std::string from = copy.substr(0, copy.find(' '));
      const std::string to = copy.substr(copy.find(' ') + 1);
      auto folder = [](const std::string& path) {
        return std::filesystem::path(path).parent_path().filename().string();
      };
      // The backup lies in the same folder as the working copy, so its suffix is tested first; by
      // folder name alone both would read "temp".
      copies.push_back(folder(from) + ">" + (to.ends_with(".backup") ? "backup" : folder(to)));
    }
    EXPECT_EQ(copies, c.copies) << c.working << c.backup << c.installed;
    EXPECT_TRUE(f.capture.Contains("ErrFailedToUninstallOstrel"));
  }
}

TEST(MoveSiteTest, FaultGuardClearsTheRecordAndNamesTheFault) {
  ManagerFixture f;
  RegisteredMachine(f);
  f.env->Put(f.MoveSiteFile(), R"({"IsMoveSiteInitiated": true, "MoveToSite": "OLD"})");
  // This throws instead of returning an Error, so it reaches the guard in MoveAgentToSite. A
  // returned error would leave the record under way; the guard clears it.
  f.env->Throw("read " + f.Working(), "disk on fire");

  EXPECT_EQ(MoveAgentToSite(f.manager(), TaskFor("ep"), "S1").Text(),
            "crashed pavlet plugin with error: disk on fire");
  EXPECT_EQ(RecordOnFile(f), "false|");
  EXPECT_TRUE(
      f.capture.Contains("MoveAgent crashed pavlet plugin with error: disk on fire and "
                         "trace is : \t\t"))
      << f.capture.Dump();
  // The trace must name the source file, so one made of bare addresses fails here.
  EXPECT_TRUE(f.capture.Contains("legacy/move_site.cc:")) << f.capture.Dump();
  EXPECT_TRUE(f.dc->sent.empty());
}

// A move that cannot be recorded does not start (a cut would leave it unfinished for good); one
// whose record cannot be cleared fails, so it is not reported done while the next install
// request would move the machine again.
TEST(MoveSiteTest, AnUnwritableRecordStopsOrFailsTheMove) {
  {
    ManagerFixture f;
    RegisteredMachine(f);
    f.env->Fail("write " + f.MoveSiteFile(), "open: no such file or directory");
    EXPECT_EQ(MoveAgentToSite(f.manager(), TaskFor("ep"), "S1").Text(),
              "failed to write the move record to " + f.MoveSiteFile() +
                  ": open: no such file or directory");
    EXPECT_TRUE(
        f.capture.Contains("MoveAgent failed to write the move record to " + f.MoveSiteFile()));
    // Still 42 and no request sent: the move stopped before the uninstall.
    EXPECT_EQ(f.Read("temp/OstrelMobile.ini"), LegacyIni("42"));
    EXPECT_TRUE(f.dc->sent.empty());
  }
  {
    ManagerFixture f;
    RegisteredMachine(f);
    // Skips one write: the first, which records the move, succeeds, and the second, which clears
    // it, fails.
    f.env->Fail("write " + f.MoveSiteFile(), "disk full", 1, /*skip=*/1);
    EXPECT_EQ(MoveAgentToSite(f.manager(), TaskFor("ep"), "S1").Text(),
              "failed to write the move record to " + f.MoveSiteFile() + ": disk full");
    // The new ID 99 is already in place, so the error above comes from the clearing alone.
    EXPECT_EQ(f.Read("temp/OstrelMobile.ini"), LegacyIni("99"));
    EXPECT_NE(f.Read("move_site.json").find("\"IsMoveSiteInitiated\": true"), std::string::npos);
  }
}

}  // namespace
}  // namespace pavlet
