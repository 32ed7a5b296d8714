// The move to another site through the built program, and its resumption by the next install
// request. The move record lives at a fixed path under /opt, so every test here runs in a mount
// namespace of its own with an empty tmpfs on /opt.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/json.h"
#include "fakes/cannot_run.h"
#include "fakes/manager_fixture.h"
#include "harness/e2e_sandbox.h"
#include "harness/private_opt.h"
#include "harness/stand_in.h"

namespace pavlet {
namespace {

constexpr char kTx[] = "tx-move-1";
constexpr char kMoveRecord[] = "/opt/Korvane/plugin/pavlet/pavlet_agent_plugin_move_site.json";
constexpr char kNoProxy[] = "e30=";  // base64 of {}
// A data centre that never answers: connections to port 1 are refused.
constexpr char kDeadDC[] = "http://127.0.0.1:1/dc";

// "initiated|site" of the move record; "<none>" when there is no file.
std::string MoveRecord() {
  if (!std::filesystem::exists(kMoveRecord)) return "<none>";
  Json json = Json::parse(FileText(kMoveRecord), nullptr, false);
  if (!json.is_object()) return "<unreadable>";
  return std::string(json.value("IsMoveSiteInitiated", false) ? "true" : "false") + "|" +
         json.value("MoveToSite", "?");
}

class MoveE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = EnterPrivateOpt();
    if (!reason.empty()) PAVLET_CANNOT_RUN("no private /opt: " << reason);
    std::filesystem::create_directories("/opt/Korvane/plugin/pavlet");
    ASSERT_TRUE(standin.ok()) << standin.error();
    WriteFileText(sandbox.Working(), LegacyIni("42"));
    WriteFileText(sandbox.Backup(), LegacyIni("42"));
  }

  PluginRun Move(const std::string& body, const std::string& dc = "") const {
    return Run(HttpRequest(Sandbox::kMoveRoute, Headers(), body), dc);
  }

  PluginRun Install(const std::string& dc = "") const {
    std::vector<std::string> headers = Headers();
    headers.push_back(std::string("Orvanta-Platform-Proxy-Setting: ") + kNoProxy);
    return Run(HttpRequest(Sandbox::kInstallRoute, headers), dc);
  }

  // Runs against the stand-in data centre, or `dc` when given.
  PluginRun Run(const std::string& request, const std::string& dc) const {
    const std::string primary = dc.empty() ? standin.URL("/dc/primary") : dc;
    const std::string secondary = dc.empty() ? standin.URL("/dc/secondary") : dc;
    return sandbox.Run(sandbox.Config(primary, secondary), request);
  }

  std::vector<std::string> Headers() const {
    return {std::string("X-Request-Id: ") + kTx,
            "Orvanta-Platform-Agent-Service-Url: " + standin.URL("/agent"),
            "Private-Endpoint: endpoint-7"};
  }

  // "method path" of each request the stand-in received.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    for (const Json& record : standin.Records()) {
      const std::string target = record["target"].get<std::string>();
      calls.push_back(record["method"].get<std::string>() + " " +
                      target.substr(0, target.find('?')));
    }
    return calls;
  }

  Sandbox sandbox;
  StandIn standin{sandbox.StandInDir(), "partner-7", "site-9", "4711"};
};

TEST_F(MoveE2ETest, MovesAndClearsTheRecord) {
  // A second move while one is under way takes the new site; quotes cannot break the record or
  // the notification.
  WriteFileText(kMoveRecord, R"({"IsMoveSiteInitiated": true, "MoveToSite": "OLD"})");
  const std::string site = "S\"1\\";

  PluginRun run = Move(TaskInput(site));

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      NormaliseTimestamp(run.out),
      NotificationResponse(kTx, "moveAgent", "success", "Successfully moved agent to site " + site))
      << run.log;
  EXPECT_EQ(Calls(), (std::vector<std::string>{"POST /dc/primary/tfr_wpagentuninstallpid.asp",
                                               "POST /dc/primary/tfr_wplinuxreg.asp"}));
  EXPECT_EQ(FileText(sandbox.Working()), LegacyIni("4711"));
  EXPECT_EQ(FileText(kMoveRecord),
            "{\n   \"IsMoveSiteInitiated\": false,\n   \"MoveToSite\": \"\"\n}\n");
  EXPECT_EQ(LastTaskSummary(), std::string("moveAgent|success||") + kTx);
}

TEST_F(MoveE2ETest, FailedStepsLeaveTheMoveUnderWay) {
  struct Case {
    const char* script;  // the uninstall script, or none
    bool dead_dc;
    std::string description_start;
  } cases[] = {
      {"exit 3\n", false,
       "Failed to move agent with err: error occurred while uninstalling Ostrel, error: exit "
       "status 3"},
      {nullptr, true, "Failed to move agent with err: "},  // the uninstall web post
      {"exit 0\n", true,
       "Failed to move agent with err: failed to generate RegID via webpost with err: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description_start);
    std::filesystem::remove(kMoveRecord);
    std::filesystem::remove(sandbox.Script());
    if (c.script) WriteFileText(sandbox.Script(), c.script);

    PluginRun run = Move(TaskInput("S2"), c.dead_dc ? kDeadDC : "");

    EXPECT_EQ(run.status, 0) << run.err;
    Json body = Json::parse(run.out.substr(run.out.find("\r\n\r\n") + 4), nullptr, false);
    EXPECT_EQ(body.value("action", ""), "moveAgent") << run.out;
    EXPECT_EQ(body.value("actionStatus", ""), "failure");
    EXPECT_EQ(body.value("statusDescription", "").rfind(c.description_start, 0), 0u)
        << body.value("statusDescription", "");
    EXPECT_EQ(MoveRecord(), "true|S2");
  }
}

TEST_F(MoveE2ETest, NextInstallResumesTheMove) {
  WriteFileText(kMoveRecord, R"({"IsMoveSiteInitiated": true, "MoveToSite": "S3"})");

  // The data centre is away: the move fails again and the normal install answers.
  PluginRun failed = Install(kDeadDC);
  EXPECT_EQ(failed.status, 0) << failed.err;
  EXPECT_EQ(NormaliseTimestamp(failed.out),
            NotificationResponse(kTx, "install", "success", "Ostrel already installed", "42"))
      << failed.log;
  EXPECT_NE(failed.log.find("start move agent task"), std::string::npos);
  EXPECT_NE(failed.log.find("moveAgent failed now continue with normal process. Failed with "
                            "error: "),
            std::string::npos)
      << failed.log;
  EXPECT_EQ(MoveRecord(), "true|S3");

  // It is back: the move finishes and is the answer; no install follows.
  PluginRun resumed = Install();
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(
      NormaliseTimestamp(resumed.out),
      NotificationResponse(kTx, "moveAgent", "success", "Successfully moved agent to site S3"))
      << resumed.log;
  // The log file is shared by the runs: look at this run's lines only.
  EXPECT_EQ(resumed.log.find("Ostrel Installation process started", failed.log.size()),
            std::string::npos);
  EXPECT_EQ(MoveRecord(), "false|");
  EXPECT_EQ(FileText(sandbox.Working()), LegacyIni("4711"));

  // Idle again: an install is an install.
  PluginRun plain = Install();
  EXPECT_EQ(NormaliseTimestamp(plain.out),
            NotificationResponse(kTx, "install", "success", "Ostrel already installed", "4711"))
      << plain.log;
}

TEST_F(MoveE2ETest, TaskInputWithoutASiteTouchesNothing) {
  const std::string blank = "Failed to move agent with err: ErrBlankSiteID";
  for (const std::string& body : {std::string(), std::string(R"({"dest_site_id":"S1"})"),
                                  std::string("%%%"), std::string("bm90IGpzb24="), TaskInput("")}) {
    SCOPED_TRACE(body);
    PluginRun run = Move(body);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(NormaliseTimestamp(run.out), NotificationResponse(kTx, "moveAgent", "failure", blank))
        << run.log;
    EXPECT_EQ(MoveRecord(), "<none>");
  }
  EXPECT_TRUE(standin.Records().empty());
  EXPECT_EQ(FileText(sandbox.Working()), LegacyIni("42"));
}

TEST_F(MoveE2ETest, BackupIsRebuiltFromTheInstalledCopy) {
  std::filesystem::remove(sandbox.Working());
  std::filesystem::remove(sandbox.Backup());
  WriteFileText(sandbox.Installed(), LegacyIni("42"));
  WriteFileText(sandbox.Script(), "rm \"$(dirname \"$0\")/OstrelMobile.ini\"\n");

  PluginRun run = Move(TaskInput("S4"));

  EXPECT_EQ(
      NormaliseTimestamp(run.out),
      NotificationResponse(kTx, "moveAgent", "success", "Successfully moved agent to site S4"))
      << run.log;
  EXPECT_FALSE(std::filesystem::exists(sandbox.Installed()));
  EXPECT_EQ(FileText(sandbox.Backup()), LegacyIni("4711"));
  EXPECT_EQ(MoveRecord(), "false|");
}

}  // namespace
}  // namespace pavlet
