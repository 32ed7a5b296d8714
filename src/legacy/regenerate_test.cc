/*
 * Drives regeneration, installation and uninstallation through a fake environment and checks what
 * they leave behind: INI files, programs run, sleeps, posts sent and log lines. With an installed
 * copy, the units are stopped, the files reset, the help-desk tool run, and the units enabled and
 * started. With temporary copies alone, these are reset and a web post fetches the ID. The failure
 * tests pin how far a flow got before it stopped. The last test checks that the regeneration
 * record is cleared before an install or uninstall changes anything.
 */
#include "legacy/regenerate.h"

#include <gtest/gtest.h>

#include "fakes/manager_fixture.h"
#include "legacy/ini_access.h"
#include "legacy/install.h"
#include "legacy/regenerate_record.h"
#include "legacy/uninstall.h"

namespace pavlet {
namespace {

std::string InstalledIni(const std::string& register_id, const std::string& dc_reg_id) {
  return "[MACHINE_INFO]\nMachineName=box1\nRegisterID=" + register_id + "\nDCRegId=" + dc_reg_id +
         "\nAgentType=RUVO\n\n";
}

// box1 is the MachineName in InstalledIni and holds the same ID, 111. The reset empties that one
// RegID: box0 keeps 100, and the Name line of box1 stays.
constexpr char kDeviceList[] = "[box0]\nRegID=100\n\n[box1]\nRegID=111\nName=first\n\n";
constexpr char kDeviceListReset[] = "[box0]\nRegID=100\n\n[box1]\nRegID=\nName=first\n\n";

// Stop and start name the unit with its .service suffix, enable names it without. The calls are
// compared as whole texts, so the difference matters.
const std::vector<std::string> kStops = {"systemctl stop OstrelRUVOCTL.service",
                                         "systemctl stop OstrelScheduler.service"};
const std::vector<std::string> kEnables = {"systemctl enable OstrelRUVOCTL",
                                           "systemctl enable OstrelScheduler"};
constexpr char kHelpDesk[] = "QEXHelpDesk /registeragent";
constexpr char kStartFirst[] = "systemctl start OstrelRUVOCTL.service";
constexpr char kStartSecond[] = "systemctl start OstrelScheduler.service";

// Flattens the phases of a run into one list, so that an expected call sequence can be written
// phase by phase.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// An installed legacy agent with its device list. The help-desk tool, when it runs, writes the
// DC registration ID 999 into the installed copy beside it.
struct InstalledAgent : ManagerFixture {
  InstalledAgent() {
    Put("install/OstrelMobile.ini", InstalledIni("old-ep", "111"));
    Put("install/Configuration/DeviceList.ini", kDeviceList);
    // The update happens when the tool is called, not here. A reset that came after the tool would
    // wipe 999 again, so finding 999 at the end also proves the order of the two.
    env->OnRun(Program(kHelpDesk),
               [this] { return FakeEnv::Ended(UpdateLegacyDCRegID(*env, Installed(), "999")); });
    UnitsAnswer();
    // The two waits differ so that they can be told apart in Sleeps: 5 follows the stops, 7
    // follows a successful run of the tool.
    config->StopProcessSleepInSeconds = 5;
    config->QEXHelpDeskSleepInSeconds = 7;
  }
  std::string DeviceList() const { return dir.Path("install/Configuration/DeviceList.ini"); }
  // The help-desk tool is run by its full path in the installation folder.
  std::string Program(const std::string& call) const {
    // The systemctl calls go by bare name, so they are left as they are.
    return call.starts_with("systemctl ") ? call : dir.Path("install/") + call;
  }
  // The next `times` runs of `call` fail with exit status 3.
  void Fail(const std::string& call, int times) {
    env->Fail("run " + Program(call), "exit status 3", times);
  }
  // The programs run, the help-desk tool without its folder.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls = env->Calls("run ");
    for (auto& call : calls) {
      if (call.starts_with(dir.Path("install/"))) call.erase(0, dir.Path("install/").size());
    }
    return calls;
  }
  std::vector<std::int64_t> Sleeps() const {
    std::vector<std::int64_t> sleeps;
    // Calls gives the text after its prefix, so what is left here begins with the seconds.
    for (const auto& sleep : env->Calls("sleep ")) sleeps.push_back(std::stoll(sleep));
    return sleeps;
  }
};

TEST(RegenerateLegacyServicesTest, ResetsFilesRunsTheToolAndRestartsTheUnits) {
  InstalledAgent f;
  // Both files are put again with modes of their own, 0600 and 0640, so the mode checks below show
  // that rewriting a file keeps its mode.
  f.Put("install/OstrelMobile.ini", InstalledIni("old-ep", "111"), 0600);
  f.Put("install/Configuration/DeviceList.ini", kDeviceList, 0640);
  // The first unit starts on its third try: waits of 2 and 2·3 seconds.
  f.config->LegacyServicesRegisterRetryCount = 2;
  f.config->LegacyServicesRegisterRetryDelayInSeconds = 3;
  // Two failures are the most that a retry count of 2 can absorb: the first try and one retry
  // fail, and the second retry succeeds.
  f.Fail(kStartFirst, 2);

  ASSERT_FALSE(RegenerateRegID(f.manager(), TaskFor("new-ep"))) << f.capture.Dump();

  EXPECT_EQ(
      f.Calls(),
      Join({kStops, {kHelpDesk}, kEnables, {kStartFirst, kStartFirst, kStartFirst, kStartSecond}}));
  // 5 comes after the stops and 7 after the tool, then 2 and 6 between the three tries of the
  // first unit. The second unit starts at its first try and adds no wait.
  EXPECT_EQ(f.Sleeps(), (std::vector<std::int64_t>{5, 7, 2, 6}));
  EXPECT_EQ(f.Read("install/OstrelMobile.ini"), InstalledIni("new-ep", "999"));
  EXPECT_EQ(f.Read("install/Configuration/DeviceList.ini"), kDeviceListReset);
  EXPECT_EQ(f.env->Mode(f.Installed()), 0600u);
  EXPECT_EQ(f.env->Mode(f.DeviceList()), 0640u);
  // An installed copy keeps the whole flow local: no web post goes out and no temporary copy is
  // made.
  EXPECT_TRUE(f.dc->sent.empty());
  EXPECT_FALSE(f.Exists("temp/OstrelMobile.ini"));
  EXPECT_TRUE(f.capture.Contains(
      "Stopping Legacy Services : [OstrelRUVOCTL.service OstrelScheduler.service]"));
  EXPECT_TRUE(
      f.capture.Contains("ErrFailedtoStartLegacyService Failed starting legacy services. "
                         "retrying after 6 seconds retrycount 1"));
}

// Every step leaves its line, in order; the tool fails once before it succeeds.
TEST(RegenerateLegacyServicesTest, LogsEachStepInOrder) {
  InstalledAgent f;
  f.config->QEXHelpDeskRetryCount = 1;
  // One failure with one retry allowed makes the tool run twice, which puts both the failure lines
  // and the success lines into a single log.
  f.Fail(kHelpDesk, 1);
  ASSERT_FALSE(RegenerateRegID(f.manager(), TaskFor("new-ep"))) << f.capture.Dump();

  const std::string tool = f.dir.Path("install/QEXHelpDesk");
  const std::vector<std::string> want = {
      "INFO   Stopping Legacy Services : [OstrelRUVOCTL.service OstrelScheduler.service]",
      "INFO   Updating OstrelMobile.ini file at " + f.Installed(),
      "INFO   Successfully updated OstrelMobile.ini file",
      "INFO   Updating DeviceList.ini file at " + f.DeviceList(),
      "INFO   Successfully updated DeviceList.ini file",
      "INFO   Started Invoking QEXHelpDesk to generate new RegID",
      "ERROR   Failure in invoking qexhelpdesk from path : " + tool + " ",
      "ERROR  ErrQEXHelpDekFailed Failed Qexhelp desk. retrying after 2 seconds retrycount 0",
      "DEBUG  Invoked qexhelpdesk from path : " + tool + " ",
      "INFO   QEXHelpDesk invoked successfully to regenerate RegID for clone machine",
  };
  const auto lines = f.capture.Lines();
  std::size_t at = 0;
  // Looks for the wanted texts as a subsequence: `at` moves on only when the text it points to is
  // found, so other lines may lie between them, but a text logged too early does not count. If the
  // log ends first, want[at] is the first text that was not found in its place.
  for (const auto& line : lines) {
    if (at < want.size() && line.find(want[at]) != std::string::npos) ++at;
  }
  EXPECT_EQ(at, want.size()) << "missing or out of order: " << want[std::min(at, want.size() - 1)]
                             << "\n"
                             << f.capture.Dump();
}

TEST(RegenerateLegacyServicesTest, Failures) {
  // The expected calls, file content and sleeps together mark the step at which a case stopped. A
  // step that ran too early or too late shows up in at least one of them.
  struct Case {
    std::string name;
    std::function<void(InstalledAgent&)> setup;
    std::string identity;
    std::string error;  // the returned error starts with it
    std::vector<std::string> calls;
    std::string installed;  // the installed copy afterwards
    std::vector<std::int64_t> sleeps;
  };
  const std::string untouched = InstalledIni("old-ep", "111");
  // The state between the reset and the tool: the new identity is in place and the ID is empty.
  // When the tool fails the file stays like this, and the old ID 111 is not put back.
  const std::string reset = InstalledIni("new-ep", "");
  const Case cases[] = {
      {"first unit does not stop",
       [](auto& f) { f.Fail(kStops[0], 1); },
       "new-ep",
       "failed to stop service OstrelRUVOCTL.service with err: exit status 3",
       {kStops[0]},
       untouched,
       {}},
      {"systemctl missing",
       [](auto& f) {
         f.env->Fail("run " + kStops[0], "fork/exec systemctl: no such file or directory");
       },
       "new-ep",
       "failed to stop service OstrelRUVOCTL.service with err: fork/exec systemctl: no such file "
       "or directory",
       {kStops[0]},
       untouched,
       {}},
      // Refusals known before the first change leave the units running.
      {"device list missing",
       [](auto& f) { f.env->Remove(f.DeviceList()); },
       "new-ep",
       "failed to update DeviceList.ini file: ",
       {},
       untouched,
       {}},
      {"help-desk tool another user could change",
       [](auto& f) {
         // The trust check is made on the program's path alone, so the arguments are cut off at
         // the first blank: "QEXHelpDesk /registeragent" becomes "QEXHelpDesk", with the folder
         // still in front.
         f.env->Fail("trust " + f.Program(kHelpDesk).substr(0, f.Program(kHelpDesk).find(' ')),
                     "unsafe path QEXHelpDesk: owned by uid 65534");
       },
       "new-ep",
       "failed to invoke qex helpdesk : unsafe path QEXHelpDesk: owned by uid 65534",
       {},
       untouched,
       {}},
      {"identity with a line break",
       nullptr,
       "new-ep\n[EVIL]",
       "failed to update OstrelMobile.ini file: value of key \"RegisterID\" in section "
       "\"MACHINE_INFO\" holds a line break",
       kStops,
       untouched,
       {5}},
      {"help-desk tool keeps failing",
       [](auto& f) {
         // Two retries after the first try make three calls, and nine failures outlast them all.
         // The waits between the tries are 2 and 0 seconds. The 7 second wait is missing from the
         // list because it follows a successful run only.
         f.config->QEXHelpDeskRetryCount = 2;
         f.Fail(kHelpDesk, 9);
       },
       "new-ep",
       "failed to invoke qex helpdesk : after 2 retries",
       Join({kStops, {kHelpDesk, kHelpDesk, kHelpDesk}}),
       reset,
       {5, 2, 0}},
      {"help-desk tool cannot start",
       [](auto& f) {
         f.env->Fail("run " + f.Program(kHelpDesk), "fork/exec QEXHelpDesk: permission denied");
       },
       "new-ep",
       "failed to invoke qex helpdesk : after 0 retries",
       Join({kStops, {kHelpDesk}}),
       reset,
       {5}},
      {"second unit not enabled",
       [](auto& f) { f.Fail(kEnables[1], 1); },
       "new-ep",
       "failed to enable OstrelScheduler with err: exit status 3",
       Join({kStops, {kHelpDesk}, kEnables}),
       InstalledIni("new-ep", "999"),
       {5, 7}},
      {"first unit never starts",
       [](auto& f) { f.Fail(kStartFirst, 1); },
       "new-ep",
       "failed to start service OstrelRUVOCTL.service with err: exit status 3",
       Join({kStops, {kHelpDesk}, kEnables, {kStartFirst}}),
       InstalledIni("new-ep", "999"),
       {5, 7}},
  };
  for (const auto& c : cases) {
    InstalledAgent f;
    // The line break case has no setup, and calling an empty std::function would throw.
    if (c.setup) c.setup(f);
    Error err = RegenerateRegID(f.manager(), TaskFor(c.identity));
    EXPECT_TRUE(err.Text().starts_with(c.error)) << c.name << ": " << err.Text();
    EXPECT_EQ(f.Calls(), c.calls) << c.name;
    EXPECT_EQ(f.Read("install/OstrelMobile.ini"), c.installed) << c.name;
    EXPECT_EQ(f.Sleeps(), c.sleeps) << c.name;
    // A failure with an installed copy does not fall back to the web post.
    EXPECT_TRUE(f.dc->sent.empty()) << c.name;
  }
}

TEST(RegenerateLegacyServicesTest, NegativeRetryCountsSkipTheToolAndTheStart) {
  InstalledAgent f;
  f.config->QEXHelpDeskRetryCount = -1;
  // A count of N allows N + 1 tries, as the cases above show with 2 giving three and 0 giving one.
  // A negative count therefore leaves no try at all, and that is not an error: the units are
  // stopped and enabled, and the ID stays empty.
  f.config->LegacyServicesRegisterRetryCount = -3;
  EXPECT_FALSE(RegenerateRegID(f.manager(), TaskFor("new-ep")));
  EXPECT_EQ(f.Calls(), Join({kStops, kEnables}));
  EXPECT_EQ(f.Read("install/OstrelMobile.ini"), InstalledIni("new-ep", ""));
}

TEST(RegenerateWebPostTest, ResetsTheCopiesThatExistThenRegisters) {
  struct Case {
    bool working, backup;
  } cases[] = {{true, true}, {false, true}, {true, false}};
  // At least one temporary copy is there in each case, because the partner details for the post
  // are read from it.
  for (const auto& c : cases) {
    ManagerFixture f;
    if (c.working) f.Put("temp/OstrelMobile.ini", LegacyIni("111"));
    if (c.backup) f.Put("temp/OstrelMobile.ini.backup", LegacyIni("111"));
    f.dc->Answer("http://primary", 200, "OK|x|222");
    ASSERT_FALSE(RegenerateRegID(f.manager(), TaskFor("new-ep"))) << f.capture.Dump();
    ASSERT_EQ(f.dc->sent.size(), 1u);
    // The guid joins the identity and the fake clock's seconds with an underscore.
    EXPECT_NE(f.dc->sent[0].body.find("<guid>new-ep_1700000000</guid>"), std::string::npos);
    // The ID 222 is the third field of the answer "OK|x|222". The partner fields stay beside the
    // new identity.
    const std::string want =
        "[CONTROLLER_INFO]\nVersionNumber=20060815\nMemberId=M1\nSiteId=S1\n\n"
        "[MACHINE_INFO]\nMachineName=\nRegisterID=new-ep\nDCRegId=222\n"
        "AgentType=RUVO\n\n";
    // With a backup alone, storing the ID must not bring a working copy into being.
    EXPECT_EQ(f.Exists("temp/OstrelMobile.ini"), c.working);
    if (c.working) {
      EXPECT_EQ(f.Read("temp/OstrelMobile.ini"), want);
    }
    if (c.backup) {
      EXPECT_EQ(f.Read("temp/OstrelMobile.ini.backup"), want);
    }
  }
}

TEST(RegenerateWebPostTest, Failures) {
  {
    // The copies keep the new identity and an empty ID.
    ManagerFixture f;
    f.Put("temp/OstrelMobile.ini.backup", LegacyIni("111"));
    f.dc->Answer("http://primary", 500, "oops");
    // Status 500 is still an answer, so it ends the request with this error. The reset came before
    // the post and is not undone, which the next check shows.
    EXPECT_EQ(RegenerateRegID(f.manager(), TaskFor("new-ep")).Text(),
              "ERROR: Status: 500 , Response Body: oops, err <nil>");
    EXPECT_NE(f.Read("temp/OstrelMobile.ini.backup").find("RegisterID=new-ep\nDCRegId=\n"),
              std::string::npos);
  }
  {
    ManagerFixture f;
    f.Put("temp/OstrelMobile.ini", LegacyIni("111"));
    // The value is refused before the file is written, so the copy keeps its old identity and ID
    // and nothing is sent.
    EXPECT_EQ(RegenerateRegID(f.manager(), TaskFor("a\r\nb")).Text(),
              "failed to update " + f.Working() +
                  " with error: value of key \"RegisterID\" in section \"MACHINE_INFO\" holds a "
                  "line break");
    EXPECT_EQ(f.Read("temp/OstrelMobile.ini"), LegacyIni("111"));
    EXPECT_TRUE(f.dc->sent.empty());
  }
}

}  // namespace
}  // namespace pavlet

namespace pavlet {
namespace {

// A new registration and an emptied ID leave no regeneration to finish: the record is cleared
// before their first change, and one that cannot be cleared stops them before it.
TEST(ForgetRegenerationTest, InstallAndUninstallClearTheRecordFirst) {
  // Plain function pointers are enough here: the lambdas capture nothing and are handed the
  // fixture, which is new for each run.
  struct Case {
    std::string name;
    void (*arrange)(ManagerFixture&);
    Error (*act)(ManagerFixture&);
    // Whether the flow's change happened: a registration or uninstall post sent, a script run.
    bool (*changed)(const ManagerFixture&);
  };
  const Case cases[] = {
      {"install", [](ManagerFixture& f) { f.dc->Answer("http://primary", 200, "OK|x|123"); },
       [](ManagerFixture& f) { return InstallOstrel(f.manager(), TaskFor("ep"), "tok"); },
       [](const ManagerFixture& f) { return !f.dc->sent.empty(); }},
      {"uninstall by web post",
       [](ManagerFixture& f) {
         f.Put("temp/OstrelMobile.ini", LegacyIni("123"));
         f.dc->Answer("http://primary", 200, "");
       },
       [](ManagerFixture& f) { return UninstallOstrel(f.manager(), TaskFor("")); },
       [](const ManagerFixture& f) { return !f.dc->sent.empty(); }},
      {"uninstall by script",
       [](ManagerFixture& f) {
         // This case has a script to run in the installation folder, so its change shows as a bash
         // call and not as a post.
         f.Put("install/OstrelUninstall.sh", "echo removed\n");
         f.env->OnRunSucceeds("/bin/bash " + f.dir.Path("install/OstrelUninstall.sh"));
       },
       [](ManagerFixture& f) { return UninstallOstrel(f.manager(), TaskFor("")); },
       [](const ManagerFixture& f) { return !f.env->Calls("run /bin/bash ").empty(); }},
  };
  for (const Case& c : cases) {
    for (bool clear_fails : {false, true}) {
      ManagerFixture f;
      c.arrange(f);
      // The record must be written before the failure below is set up, or this write would be the
      // one that fails.
      ASSERT_FALSE(WriteRegeneration(*f.env, f.RegenerationFile(), Regeneration{42, "box"}));
      // Clearing the record is itself a write to its file, so failing that write breaks the
      // clearing while the record can still be read back below.
      if (clear_fails) f.env->Fail("write " + f.RegenerationFile(), "disk full");

      const Error err = c.act(f);

      // Checks both directions: the change happens when the record was cleared, and must not
      // happen when clearing failed.
      EXPECT_EQ(c.changed(f), !clear_fails) << c.name;
      auto left = ReadRegeneration(*f.env, f.RegenerationFile());
      ASSERT_TRUE(left.ok()) << c.name;
      if (clear_fails) {
        // The text is searched for, not compared whole, so a flow may put words of its own around
        // it.
        EXPECT_NE(err.Text().find("failed to clear the regeneration record: disk full"),
                  std::string::npos)
            << c.name << ": " << err.Text();
        EXPECT_TRUE(left.value().has_value()) << c.name;
      } else {
        EXPECT_FALSE(err) << c.name << ": " << err.Text();
        EXPECT_FALSE(left.value().has_value()) << c.name;
        EXPECT_TRUE(f.capture.Contains(
            "The regeneration from RegID 42 no longer describes this machine: clearing it"))
            << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace pavlet
