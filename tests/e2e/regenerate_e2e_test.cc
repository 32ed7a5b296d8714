// The regenerate and force-regenerate requests through the built program: the legacy services
// way with the fake systemctl and help-desk tool, and the web post way against the stand-in
// data centre.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>

#include "common/json.h"
#include "common/strings.h"
#include "fakes/manager_fixture.h"
#include "fakes/scoped_env.h"
#include "harness/e2e_sandbox.h"
#include "harness/fake_tools.h"
#include "harness/stand_in.h"
#include "legacy/regenerate_record.h"

namespace pavlet {
namespace {

constexpr char kTx[] = "tx-regenerate-1";
constexpr char kRegenerateRoute[] = "/pavlet/regenerateregid";
constexpr char kForceRoute[] = "/pavlet/forceregenerateregid";
constexpr char kRegenerateFailure[] = "Failed to generate new regid for clone machine: ";
constexpr char kSuccess[] = "New RegID Generated Successfully for clone machine";

// Serves both as input and as the expected result, and the tests compare whole files, so key
// order, spacing and the final blank line all count. A successful run on the tools' way turns
// InstalledIni("origin-ep", "111") into InstalledIni("clone-ep", "999").
std::string InstalledIni(const std::string& register_id, const std::string& dc_reg_id) {
  return "[MACHINE_INFO]\nMachineName=clone-1\nRegisterID=" + register_id +
         "\nDCRegId=" + dc_reg_id + "\nAgentType=RUVO\n\n";
}

// Both sections carry ID 111, so a program that cleared entries by ID would also clear [origin].
// Only the section named like MachineName in InstalledIni may lose its RegID, and Serial shows
// that the section's other keys stay.
constexpr char kDeviceList[] = "[origin]\nRegID=111\n\n[clone-1]\nRegID=111\nSerial=S-9\n\n";

// One run's setting: the sandbox, the stand-in, and the fake tools alone on PATH.
struct Setting {
  // The body runs after all members are built, so the tools' folder exists when PATH is pointed at
  // it. With that folder alone on PATH, a name lookup cannot reach the real systemctl of the host.
  Setting() {
    env.Set("PATH", tools.BinDir());
    tools.NewRegID("999");
  }

  // The installed agent: its INI copy with ID 111 and its device list.
  void InstallAgent() const {
    WriteFileText(sandbox.Installed(), InstalledIni("origin-ep", "111"));
    std::filesystem::create_directories(sandbox.dir.Path("ostrel/Configuration"));
    WriteFileText(DeviceList(), kDeviceList);
  }
  std::string DeviceList() const { return sandbox.dir.Path("ostrel/Configuration/DeviceList.ini"); }

  // The sandbox configuration with `settings` laid over it.
  std::string Config(const Json& settings = Json::object()) const {
    // The order matters: the two waits are set to zero first and `settings` is merged last, so a
    // test can still ask for a real wait. The merge replaces whole top-level keys and leaves the
    // others as they were.
    Json config =
        Json::parse(sandbox.Config(standin.URL("/dc/primary"), standin.URL("/dc/secondary")));
    config["StopProcessSleepInSeconds"] = 0;
    config["QEXHelpDeskSleepInSeconds"] = 0;
    config.update(settings);
    return config.dump(2);
  }

  // The Private-Endpoint value is what the tests later look for in RegisterID, and the request ID
  // is the same for every call, so two runs within one Setting share it. Extra headers go after
  // the fixed ones.
  PluginRun Run(const std::string& route, const std::string& config,
                const std::vector<std::string>& extra_headers = {}) const {
    std::vector<std::string> headers = {
        std::string("X-Request-Id: ") + kTx,
        "Orvanta-Platform-Agent-Service-Url: " + standin.URL("/agent"),
        "Private-Endpoint: clone-ep"};
    headers.insert(headers.end(), extra_headers.begin(), extra_headers.end());
    return sandbox.Run(config, HttpRequest(route, headers));
  }

  Sandbox sandbox;
  StandIn standin{sandbox.StandInDir(), "partner-7", "site-9", "4711"};
  ScopedEnv env;
  FakeTools tools{sandbox.dir.Path("tools"), sandbox.dir.Path("ostrel")};
};

TEST(RegenerateE2ETest, InstalledAgentRegistersThroughItsHelpDeskTool) {
  Setting s;
  ASSERT_TRUE(s.standin.ok()) << s.standin.error();
  s.InstallAgent();

  PluginRun run = s.Run(kRegenerateRoute, s.Config());

  EXPECT_EQ(run.status, 0) << run.err;
  // Only the response reaches standard output; the tools' own output does not.
  EXPECT_EQ(NormaliseTimestamp(run.out),
            NotificationResponse(kTx, "reGenerateRegID", "success", kSuccess, "999"))
      << run.log;
  // RegisterID now holds the endpoint from the request header and DCRegId the ID from the fake
  // tool, with the rest of the file unchanged byte for byte.
  EXPECT_EQ(FileText(s.sandbox.Installed()), InstalledIni("clone-ep", "999"));
  EXPECT_EQ(FileText(s.DeviceList()), "[origin]\nRegID=111\n\n[clone-1]\nRegID=\nSerial=S-9\n\n");
  // The comparison includes the order. Both units are stopped before the help-desk tool runs, and
  // both are enabled before either is started again.
  EXPECT_EQ(s.tools.Calls(), (std::vector<std::string>{
                                 "systemctl stop OstrelRUVOCTL.service",
                                 "systemctl stop OstrelScheduler.service",
                                 "QEXHelpDesk /registeragent",
                                 "systemctl enable OstrelRUVOCTL",
                                 "systemctl enable OstrelScheduler",
                                 "systemctl start OstrelRUVOCTL.service",
                                 "systemctl start OstrelScheduler.service",
                             }));
  // On this way the program itself sends nothing to the data centre; registering is left to the
  // help-desk tool.
  EXPECT_TRUE(s.standin.Records().empty());
  EXPECT_NE(run.log.find("Regid regenerated successfully...New RegID for clone machine is 999"),
            std::string::npos)
      << run.log;
}

// The group and mode of a file `path`: "0640 65534".
std::string GroupAndMode(const std::string& path) {
  // The mask drops the file type and keeps the permission and special bits: a regular file with
  // st_mode 0100640 gives 0640. A file that cannot be examined yields "missing", which fails a
  // comparison with a readable value.
  struct stat info{};
  if (stat(path.c_str(), &info) != 0) return "missing";
  // The longest result is four octal digits, a space and a ten-digit group, 15 characters and the
  // terminator, so 32 bytes suffice.
  char text[32];
  std::snprintf(text, sizeof text, "%04o %u", static_cast<unsigned>(info.st_mode & 07777),
                static_cast<unsigned>(info.st_gid));
  return text;
}

// A newly created file normally takes the group of the process that creates it, so finding this
// group after a run shows that the rewrite carried it over.
constexpr gid_t kNogroup = 65534;

// The legacy agent's files keep what an in-place save keeps: a legacy service that reads them
// through their group still can. A copy that holds a proxy password keeps its group too, and
// others lose what they could read.
TEST(RegenerateE2ETest, RewrittenLegacyFilesKeepTheirGroupAndMode) {
  {
    Setting s;
    ASSERT_TRUE(s.standin.ok()) << s.standin.error();
    s.InstallAgent();
    for (const std::string& path : {s.sandbox.Installed(), s.DeviceList()}) {
      // An owner of -1 leaves the owner as it is and changes only the group. The call needs the
      // right to give files to that group, hence the assertion.
      ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(-1), kNogroup), 0);
      ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    }

    PluginRun run = s.Run(kRegenerateRoute, s.Config());

    EXPECT_EQ(NormaliseTimestamp(run.out),
              NotificationResponse(kTx, "reGenerateRegID", "success", kSuccess, "999"))
        << run.log;
    EXPECT_EQ(FileText(s.DeviceList()), "[origin]\nRegID=111\n\n[clone-1]\nRegID=\nSerial=S-9\n\n");
    EXPECT_EQ(GroupAndMode(s.sandbox.Installed()), "0640 65534");
    EXPECT_EQ(GroupAndMode(s.DeviceList()), "0640 65534");
  }
  {
    Setting s;
    ASSERT_TRUE(s.standin.ok()) << s.standin.error();
    // Both copies hold a password here, and there is no installed copy, so this half goes through
    // the web post and expects 4711.
    const std::string with_password = LegacyIni("42") + "[ProxySettings]\nProxyPassword=112H\n\n";
    WriteFileText(s.sandbox.Working(), with_password);
    WriteFileText(s.sandbox.Backup(), with_password);
    ASSERT_EQ(chmod(s.sandbox.Working().c_str(), 0640), 0);
    // The two modes differ on purpose. The working copy at 0640 has nothing to lose, while the
    // backup at 0644 must drop the read bit for others and end at 0640 as well.
    ASSERT_EQ(chmod(s.sandbox.Backup().c_str(), 0644), 0);
    for (const std::string& path : {s.sandbox.Working(), s.sandbox.Backup()}) {
      ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(-1), kNogroup), 0);
    }

    PluginRun run = s.Run(kForceRoute, s.Config());

    EXPECT_EQ(NormaliseTimestamp(run.out),
              NotificationResponse(kTx, "reGenerateRegID", "success", kSuccess, "4711"))
        << run.log;
    EXPECT_EQ(GroupAndMode(s.sandbox.Working()), "0640 65534");
    EXPECT_EQ(GroupAndMode(s.sandbox.Backup()), "0640 65534");
    // Makes sure the password is still in the rewritten file, as dropping the line would also
    // avoid exposing it.
    EXPECT_NE(FileText(s.sandbox.Working()).find("ProxyPassword=112H"), std::string::npos);
  }
}

// A regeneration refused by its own checks never began and leaves no record: once the list is
// back and an install gave the machine another ID, the next request runs a whole regeneration
// instead of answering that ID at once.
TEST(RegenerateE2ETest, ARefusedRegenerationLeavesNoRecord) {
  Setting s;
  ASSERT_TRUE(s.standin.ok()) << s.standin.error();
  s.InstallAgent();
  std::filesystem::remove(s.DeviceList());

  PluginRun refused = s.Run(kRegenerateRoute, s.Config());

  EXPECT_NE(refused.out.find("failed to update DeviceList.ini file: "), std::string::npos)
      << refused.out;
  // Looks for the flag set to true, not for the file's absence, so a record that says false would
  // pass too.
  EXPECT_EQ(FileText(RegenerationFilePath()).find("\"IsRegenerationInitiated\": true"),
            std::string::npos);
  // The device list is checked before any unit is stopped, so a refusal leaves the services
  // running.
  EXPECT_TRUE(s.tools.Calls().empty());

  WriteFileText(s.DeviceList(), kDeviceList);
  // With a record left over from ID 111, an installed ID of 222 would look like the outcome of
  // that regeneration. Getting 999 below proves that the request did not settle for 222.
  WriteFileText(s.sandbox.Installed(), InstalledIni("origin-ep", "222"));
  PluginRun run = s.Run(kRegenerateRoute, s.Config());

  EXPECT_EQ(NormaliseTimestamp(run.out),
            NotificationResponse(kTx, "reGenerateRegID", "success", kSuccess, "999"))
      << run.log;
  // The list covers both runs. The refused one added nothing, so seven is one whole pass: two
  // stops, the tool, two enables and two starts.
  EXPECT_EQ(s.tools.Calls().size(), 7u);
  EXPECT_EQ(FileText(s.sandbox.Installed()), InstalledIni("clone-ep", "999"));
}

TEST(RegenerateE2ETest, ForceRegenerateWithoutInstalledAgentUsesTheWebPost) {
  Setting s;
  ASSERT_TRUE(s.standin.ok()) << s.standin.error();
  WriteFileText(s.sandbox.Working(), LegacyIni("42"));
  WriteFileText(s.sandbox.Backup(), LegacyIni("42"));

  // Taken before the program starts, as the lower bound for the seconds in the identity. Both
  // bounds are cut to whole seconds: a run from 100.9 to 103.5 allows 100 to 103.
  const auto before = std::chrono::system_clock::now();
  PluginRun run = s.Run(kForceRoute, s.Config());

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(NormaliseTimestamp(run.out),
            NotificationResponse(kTx, "reGenerateRegID", "success", kSuccess, "4711"))
      << run.log;
  std::vector<Json> records = s.standin.Records();
  ASSERT_EQ(records.size(), 1u) << run.log;
  // Together with the count of one, the target shows that the primary address answered and the
  // secondary was not tried.
  EXPECT_EQ(records[0]["target"], "/dc/primary/tfr_wplinuxreg.asp?mmid=M1&sid=S1&rty=RUVO");
  // The identity is the endpoint, "_" and the request's Unix seconds; the post adds its own.
  const auto after = std::chrono::system_clock::now();
  // The match results point into this string, so it has to be a named variable that lives as long
  // as `identity` is used.
  const std::string body = records[0]["body"];
  std::smatch identity;
  // Group 1 is the identity and group 2 its seconds; the last number stays outside both. From
  // "<guid>clone-ep_1700000000_1700000001</guid>" group 1 is "clone-ep_1700000000" and group 2 is
  // "1700000000".
  ASSERT_TRUE(
      std::regex_search(body, identity, std::regex("<guid>(clone-ep_([0-9]+))_[0-9]+</guid>")))
      << body;
  const std::int64_t seconds = std::stoll(identity[2]);
  EXPECT_GE(seconds,
            std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());
  EXPECT_LE(seconds,
            std::chrono::duration_cast<std::chrono::seconds>(after.time_since_epoch()).count());
  // Both copies must get the identity without the number added by the post. Searching for the two
  // lines as one string also requires them to be adjacent and in this order.
  for (const std::string& copy : {s.sandbox.Working(), s.sandbox.Backup()}) {
    const std::string text = FileText(copy);
    EXPECT_NE(text.find("\nRegisterID=" + identity[1].str() + "\nDCRegId=4711\n"),
              std::string::npos)
        << text;
  }
  EXPECT_TRUE(s.tools.Calls().empty());
  EXPECT_EQ(LastTaskSummary(), std::string("forceregenerateregid|success|4711|") + kTx);
}

// A clone of a disk image taken while a regeneration was under way registers anew instead of
// keeping the image's ID.
TEST(RegenerateE2ETest, ARecordAnotherMachineLeftStartsAWholeRegeneration) {
  Setting s;
  ASSERT_TRUE(s.standin.ok()) << s.standin.error();
  WriteFileText(s.sandbox.Working(), LegacyIni("42"));
  WriteFileText(s.sandbox.Backup(), LegacyIni("42"));
  // The program has not run yet in this test, so the folder for the record has to be made here.
  std::filesystem::create_directories(kStateFolder);
  // The record says a regeneration from ID 7 had begun, while the copies hold 42. On the same
  // machine that difference could pass for a finished regeneration; only the foreign machine
  // identity tells the two situations apart.
  WriteFileText(RegenerationFilePath(),
                R"({"IsRegenerationInitiated": true, "RegeneratedFromDCRegId": "7", )"
                R"("MachineIdentity": "the-image's-machine"})");

  PluginRun run = s.Run(kRegenerateRoute, s.Config());

  EXPECT_EQ(NormaliseTimestamp(run.out),
            NotificationResponse(kTx, "reGenerateRegID", "success", kSuccess, "4711"))
      << run.log;
  EXPECT_EQ(s.standin.Records().size(), 1u) << run.log;
  EXPECT_NE(FileText(s.sandbox.Working()).find("\nDCRegId=4711\n"), std::string::npos);
  EXPECT_NE(run.log.find("was written on machine the-image's-machine, not on this machine "),
            std::string::npos)
      << run.log;
  // The finished run closes the record, so a later request does not find a regeneration still
  // marked as under way.
  EXPECT_NE(FileText(RegenerationFilePath()).find("\"IsRegenerationInitiated\": false"),
            std::string::npos);
}

TEST(RegenerateE2ETest, FailureOutcomes) {
  // A case gives only the start of the description because some messages go on with paths or
  // system error text that differ between runs. The last two members have defaults, so cases
  // without special settings or headers can omit them.
  struct Case {
    std::string name;
    std::function<void(Setting&)> setup;
    std::string description;  // the notification's description starts with it
    Json settings = Json::object();
    std::vector<std::string> headers = {};
  };
  const Case cases[] = {
      {"no installed copy and no backup", nullptr, "Regid is empty...no need to regenerate Regid"},
      {"DCRegId 0", [](auto& t) { WriteFileText(t.sandbox.Installed(), InstalledIni("ep", "0")); },
       std::string(kRegenerateFailure) + "Invalid DcRegId 0"},
      {"DCRegId not a number",
       [](auto& t) { WriteFileText(t.sandbox.Backup(), LegacyIni("12ab")); },
       std::string(kRegenerateFailure) + "Invalid DcRegId 12ab"},
      {"DCRegId missing",
       [](auto& t) { WriteFileText(t.sandbox.Installed(), "[MACHINE_INFO]\nRegisterID=ep\n"); },
       std::string(kRegenerateFailure) + "Ostrel installation found but failed to read "},
      {"device list missing",
       [](auto& t) {
         t.InstallAgent();
         std::filesystem::remove(t.DeviceList());
       },
       std::string(kRegenerateFailure) + "failed to update DeviceList.ini file: "},
      {"systemctl missing",
       [](auto& t) {
         // The tools' folder is the only one on PATH, so removing this file leaves no systemctl to
         // be found at all.
         t.InstallAgent();
         t.tools.RemoveSystemctl();
       },
       std::string(kRegenerateFailure) +
           "failed to stop service OstrelRUVOCTL.service with err: fork/exec systemctl: no such "
           "file or directory"},
      {"unit cannot be enabled",
       [](auto& t) {
         t.InstallAgent();
         t.tools.Fail("systemctl enable OstrelRUVOCTL", 1);
       },
       std::string(kRegenerateFailure) + "failed to enable OstrelRUVOCTL with err: exit status 3"},
      {"unit cannot be started",
       [](auto& t) {
         // The scheduler is the second unit to be started, so this failure comes after the first
         // start has gone through.
         t.InstallAgent();
         t.tools.Fail("systemctl start OstrelScheduler.service", 1);
       },
       std::string(kRegenerateFailure) +
           "failed to start service OstrelScheduler.service with err: exit status 3"},
      {"help-desk tool failing",
       [](auto& t) {
         t.InstallAgent();
         t.tools.Fail("QEXHelpDesk /registeragent", 1);
       },
       std::string(kRegenerateFailure) + "failed to invoke qex helpdesk : after 0 retries"},
      {"help-desk tool stores no ID",
       [](auto& t) {
         t.InstallAgent();
         // This failure is found in the stored ID once the tool has run, and its description comes
         // without the kRegenerateFailure prefix.
         t.tools.NewRegID("");
       },
       "RegId is Invalid. DCRegId: 0"},
      {"proxy header unreadable",
       [](auto& t) { t.InstallAgent(); },
       std::string(kRegenerateFailure) + "failed to decrypt base64 proxy setting with err: ",
       Json::object(),
       {"Orvanta-Platform-Proxy-Setting: %%%"}},
      {"web post failing",
       [](auto& t) { WriteFileText(t.sandbox.Backup(), LegacyIni("42")); },
       std::string(kRegenerateFailure) + "ErrClientOffline : Post \"http://127.0.0.1:1/",
       {{"PrimaryWebPostURL", "http://127.0.0.1:1"},
        {"SecondaryWebPostURL", "http://127.0.0.1:1"}}},
  };
  for (const auto& c : cases) {
    Setting s;
    ASSERT_TRUE(s.standin.ok()) << s.standin.error();
    // Calling an empty std::function throws, and the first case has no setup.
    if (c.setup) c.setup(s);
    PluginRun run = s.Run(kRegenerateRoute, s.Config(c.settings), c.headers);
    // The exit status is 0 for a refused regeneration too; the outcome travels only in the
    // response.
    EXPECT_EQ(run.status, 0) << c.name << run.err;
    // Exactly one failure notification on standard output, whose description starts as expected.
    const auto body_at = run.out.find("\r\n\r\n");
    // The body begins four characters after the start of the blank line. Without the assertion, a
    // missing separator would make npos + 4 wrap round to 3 and the parse would start inside the
    // headers.
    ASSERT_NE(body_at, std::string::npos) << c.name << ": " << run.out;
    const std::string description =
        Json::parse(run.out.substr(body_at + 4), nullptr, false).value("statusDescription", "");
    EXPECT_TRUE(description.starts_with(c.description)) << c.name << ": " << description << "\n"
                                                        << run.log;
    // The description received is put back into the expected response, so this checks everything
    // around it, and any further output would break the equality.
    EXPECT_EQ(NormaliseTimestamp(run.out),
              NotificationResponse(kTx, "reGenerateRegID", "failure", description))
        << c.name;
  }
}

// Programs another user could have changed are not run: the help-desk tool of another user
// (refused before the units are stopped), and a systemctl in the working folder reached through an
// empty PATH entry.
TEST(RegenerateE2ETest, ProgramsOthersCouldChangeAreNotRun) {
  struct Case {
    std::string name;
    std::function<void(Setting&)> setup;
    std::string description;  // "OSTREL" stands for the legacy agent's folder
    std::vector<std::string> calls;
    std::string logged = "";  // the log holds it
  };
  const Case cases[] = {
      {"help-desk tool of another user",
       [](Setting& t) {
         // A failed assertion inside the lambda returns from the lambda only, so the run below
         // would still take place with the failure already recorded.
         ASSERT_EQ(chown(t.sandbox.dir.Path("ostrel/QEXHelpDesk").c_str(), 65534, 65534), 0);
       },
       std::string(kRegenerateFailure) +
           "failed to invoke qex helpdesk : unsafe path OSTREL/QEXHelpDesk: owned by uid 65534",
       {},
       "/ostrel/QEXHelpDesk: owned by uid 65534"},
      {"systemctl in the working folder through an empty PATH entry",
       [](Setting& t) {
         // A working copy of the fake is placed there, so only the lookup rule keeps it from being
         // run.
         std::filesystem::copy_file(t.tools.BinDir() + "/systemctl",
                                    t.sandbox.TempLocation() + "/systemctl");
         // Replaces the PATH set by the constructor. The leading colon makes an empty entry, which
         // conventionally means the working folder, and the final "." names that folder outright;
         // neither may lead to the copy.
         t.env.Set("PATH", ":" + t.sandbox.dir.Path("no-such-folder") + ":.");
       },
       std::string(kRegenerateFailure) +
           "failed to stop service OstrelRUVOCTL.service with err: fork/exec systemctl: no such "
           "file or directory",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Setting s;
    ASSERT_TRUE(s.standin.ok()) << s.standin.error();
    s.InstallAgent();
    c.setup(s);
    PluginRun run = s.Run(kRegenerateRoute, s.Config());
    EXPECT_EQ(run.status, 0) << run.err;
    // The sandbox's path is known only once the Setting exists, so the placeholder is filled in on
    // a copy of the constant case.
    std::string description = c.description;
    ReplaceAll(description, "OSTREL", s.sandbox.dir.Path("ostrel"));
    EXPECT_EQ(NormaliseTimestamp(run.out),
              NotificationResponse(kTx, "reGenerateRegID", "failure", description))
        << run.log;
    EXPECT_EQ(s.tools.Calls(), c.calls);
    EXPECT_NE(run.log.find(c.logged), std::string::npos) << run.log;
  }
}

// The configured waits are real waits, and the response comes only after them.
TEST(RegenerateE2ETest, WaitsWholeSecondsAsConfigured) {
  Setting s;
  ASSERT_TRUE(s.standin.ok()) << s.standin.error();
  s.InstallAgent();
  // A steady clock is not moved by changes to the system time, which could otherwise make the run
  // look shorter than the wait.
  const auto start = std::chrono::steady_clock::now();
  PluginRun run =
      s.Run(kRegenerateRoute,
            s.Config({{"StopProcessSleepInSeconds", 1}, {"QEXHelpDeskSleepInSeconds", 0}}));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(NormaliseTimestamp(run.out),
            NotificationResponse(kTx, "reGenerateRegID", "success", kSuccess, "999"))
      << run.log;
  // Only a lower bound is checked, because the time beyond the wait depends on how busy the
  // machine is.
  EXPECT_GE(took, std::chrono::seconds(1));
}

}  // namespace
}  // namespace pavlet
