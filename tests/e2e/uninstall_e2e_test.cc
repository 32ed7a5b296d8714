// The uninstall request through the built program: the legacy agent's own script when it is
// there, the uninstall web post to the stand-in data centre when it is not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "env/command_runner.h"
#include "fakes/manager_fixture.h"
#include "harness/e2e_sandbox.h"
#include "harness/stand_in.h"

namespace pavlet {
namespace {

constexpr char kTx[] = "tx-uninstall-1";
constexpr char kNoProxy[] = "e30=";  // base64 of {}

class UninstallE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standin.ok()) << standin.error();
    WriteFileText(sandbox.Working(), LegacyIni("42"));
    WriteFileText(sandbox.Backup(), LegacyIni("42"));
  }

  // An uninstall request; `proxy` is the whole proxy header line, or empty for none.
  std::string Request(const std::string& proxy_line) const {
    std::vector<std::string> headers = {
        std::string("X-Request-Id: ") + kTx,
        "Orvanta-Platform-Agent-Service-Url: " + standin.URL("/agent")};
    if (!proxy_line.empty()) headers.push_back(proxy_line);
    return HttpRequest(Sandbox::kUninstallRoute, headers);
  }

  PluginRun Run(const std::string& proxy_line) const {
    return sandbox.Run(sandbox.Config(standin.URL("/dc/primary"), standin.URL("/dc/secondary")),
                       Request(proxy_line));
  }

  // A script, not executable, whose third line calls the platform agent's uninstall script.
  void WriteScript() const {
    WriteFileText(sandbox.Script(), kScript);
    chmod(sandbox.Script().c_str(), 0644);
  }

  static constexpr char kScript[] =
      "#!/bin/bash\n"
      "echo \"removing legacy agent\"\n"
      "sudo /opt/Korvane/tmptools/uninstall.sh --quiet\n"
      "touch \"$(dirname \"$0\")/ran\"\n";

  Sandbox sandbox;
  StandIn standin{sandbox.StandInDir(), "partner-7", "site-9", "4711"};
};

TEST_F(UninstallE2ETest, ScriptIsCleanedThenRunByBash) {
  WriteScript();

  PluginRun run = Run(std::string("Orvanta-Platform-Proxy-Setting: ") + kNoProxy);

  EXPECT_EQ(run.status, 0) << run.err;
  // Standard output is the response alone: the script's own output went to the log.
  EXPECT_EQ(NormaliseTimestamp(run.out),
            NotificationResponse(kTx, "uninstall", "success", "Ostrel Uninstalled successfully"))
      << run.log;
  EXPECT_NE(run.log.find("OstrelUninstall script output: removing legacy agent"), std::string::npos)
      << run.log;
  EXPECT_EQ(FileText(sandbox.Script()),
            "#!/bin/bash\n"
            "echo \"removing legacy agent\"\n"
            "\n"
            "\n"
            "touch \"$(dirname \"$0\")/ran\"\n");
  EXPECT_TRUE(std::filesystem::exists(sandbox.dir.Path("ostrel/ran")));
  // The registration stays: no web post on this way.
  EXPECT_EQ(FileText(sandbox.Working()), LegacyIni("42"));
  EXPECT_EQ(FileText(sandbox.Backup()), LegacyIni("42"));
  EXPECT_TRUE(standin.Records().empty());
}

// An agent may start the plug-in with SIGCHLD ignored and signals blocked: the script still runs
// once, is waited for, and its success is reported.
TEST_F(UninstallE2ETest, SignalsTheAgentLeftIgnoredOrBlockedChangeNothing) {
  WriteFileText(sandbox.Script(),
                "#!/bin/bash\n"
                "echo run >> \"$(dirname \"$0\")/runs\"\n"
                "grep -E '^Sig(Blk|Ign):' /proc/self/status > \"$(dirname \"$0\")/signals\"\n");
  const auto as_an_agent_may_leave_them = [] {
    signal(SIGCHLD, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
  };

  PluginRun run =
      RunPlugin(sandbox.dir.Path("plugin"),
                sandbox.Config(standin.URL("/dc/primary"), standin.URL("/dc/secondary")),
                Request(std::string("Orvanta-Platform-Proxy-Setting: ") + kNoProxy),
                sandbox.TempLocation(), PAVLET_PLUGIN_EXE, as_an_agent_may_leave_them);

  EXPECT_EQ(NormaliseTimestamp(run.out),
            NotificationResponse(kTx, "uninstall", "success", "Ostrel Uninstalled successfully"))
      << run.log;
  EXPECT_EQ(FileText(sandbox.dir.Path("ostrel/runs")), "run\n");
  EXPECT_EQ(FileText(sandbox.dir.Path("ostrel/signals")),
            "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST_F(UninstallE2ETest, WithoutScriptTheWebPostMarksTheIdUninstalled) {
  PluginRun run = Run(std::string("Orvanta-Platform-Proxy-Setting: ") + kNoProxy);

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(NormaliseTimestamp(run.out),
            NotificationResponse(kTx, "uninstall", "success", "Ostrel Uninstalled successfully"))
      << run.log;
  EXPECT_EQ(FileText(sandbox.Working()), LegacyIni(""));
  EXPECT_EQ(FileText(sandbox.Backup()), LegacyIni(""));

  std::vector<Json> records = standin.Records();
  ASSERT_EQ(records.size(), 1u) << run.log;
  EXPECT_EQ(records[0]["method"], "POST");
  EXPECT_EQ(records[0]["target"], "/dc/primary/tfr_wpagentuninstallpid.asp");
  EXPECT_EQ(records[0]["headers"]["Orvanta-Agent-OS"], "linux");
  std::vector<std::string> lines = SplitLines(records[0]["body"].get<std::string>());
  ASSERT_EQ(lines.size(), 9u) << records[0]["body"];
  EXPECT_EQ(lines[0], "<wpagentuninstallpid>");
  EXPECT_EQ(lines[1], " <regid>42</regid>");
  EXPECT_EQ(lines[2], " <pid>UninstallAgent</pid>");
  EXPECT_EQ(lines[3], " <sysid></sysid>");
  // Day/month/year and the 24-hour clock, then AM or PM by the hour.
  const std::regex when(
      R"( <(lrdtime|nrdtime)>\d\d/\d\d/\d{4} ((0\d|1[01])(:[0-5]\d){2} AM|(1[2-9]|2[0-3])(:[0-5]\d){2} PM)</\1>)");
  EXPECT_TRUE(std::regex_match(lines[4], when) && lines[4].starts_with(" <lrdtime>")) << lines[4];
  EXPECT_TRUE(std::regex_match(lines[5], when) && lines[5].starts_with(" <nrdtime>")) << lines[5];
  EXPECT_EQ(lines[6], " <lrstatus>SUCCESS</lrstatus>");
  EXPECT_EQ(lines[7], " <desc>Marking RegID Uninstalled from pavlet-plugin</desc>");
  EXPECT_EQ(lines[8], "</wpagentuninstallpid>");
  EXPECT_EQ(LastTaskSummary(), std::string("uninstallOstrel|success||") + kTx);
}

// A route template with a variable loads the pattern module before the request is read, and the
// web post loads the transport module; with no lock file held open in between, the transport's
// file may get the descriptor number the pattern module was loaded through. Both still load.
TEST_F(UninstallE2ETest, BothModulesLoadWhenTheLockFileCannotBeUsed) {
  // A folder in the lock file's place: no lock file can be opened.
  std::filesystem::remove(TaskLockPath());
  std::filesystem::create_directories(TaskLockPath());
  struct RemoveLockFolder {
    ~RemoveLockFolder() { std::filesystem::remove_all(TaskLockPath()); }
  } remove_lock_folder;
  Json config =
      Json::parse(sandbox.Config(standin.URL("/dc/primary"), standin.URL("/dc/secondary")));
  config["pluginPath"]["moveAgent"] = "/pavlet/{site}/moveAgent";

  PluginRun run = sandbox.Run(config.dump(2),
                              Request(std::string("Orvanta-Platform-Proxy-Setting: ") + kNoProxy));

  EXPECT_EQ(NormaliseTimestamp(run.out),
            NotificationResponse(kTx, "uninstall", "success", "Ostrel Uninstalled successfully"))
      << run.log;
  EXPECT_NE(run.log.find("Going on without the task lock"), std::string::npos) << run.log;
  EXPECT_EQ(standin.Records().size(), 1u) << run.log;
  EXPECT_EQ(FileText(sandbox.Working()), LegacyIni(""));
}

TEST_F(UninstallE2ETest, UnreadableProxyHeaderStopsBeforeAnythingIsRemoved) {
  WriteScript();
  struct Case {
    std::string header_line, description;
  } cases[] = {
      {"", "Failed to Unmarshal Proxy Details with err: unexpected end of JSON input"},
      {"Orvanta-Platform-Proxy-Setting: !!",
       "Failed to decrypt base64 proxy setting with err: illegal base64 data at input byte 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header_line);
    PluginRun run = Run(c.header_line);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(NormaliseTimestamp(run.out),
              NotificationResponse(kTx, "uninstall", "failure", c.description))
        << run.log;
  }
  EXPECT_EQ(FileText(sandbox.Script()), kScript);
  EXPECT_FALSE(std::filesystem::exists(sandbox.dir.Path("ostrel/ran")));
  EXPECT_EQ(FileText(sandbox.Backup()), LegacyIni("42"));
  EXPECT_TRUE(standin.Records().empty());
}

// A script stopped before it wrote its group (a machine too busy to start it within the limit)
// proves nothing: it runs again with a longer limit.
TEST_F(UninstallE2ETest, AHangingScriptIsStoppedWithEverythingItStarted) {
  const std::string group_file = sandbox.dir.Path("group");
  for (int limit = 1;; limit *= 2) {
    ASSERT_LE(limit, 16) << "the script never got to write its group";
    std::filesystem::remove(group_file);
    WriteFileText(sandbox.Script(),
                  "#!/bin/bash\necho $$ > " + group_file +
                      "\nsleep 60 &\nsleep 60\ntouch \"$(dirname \"$0\")/ran\"\n");
    Json config =
        Json::parse(sandbox.Config(standin.URL("/dc/primary"), standin.URL("/dc/secondary")));
    config["CommandTimeoutInSeconds"] = limit;

    PluginRun run = sandbox.Run(
        config.dump(2), Request(std::string("Orvanta-Platform-Proxy-Setting: ") + kNoProxy));

    const pid_t group = std::stoi("0" + FileText(group_file));
    if (group <= 0) continue;
    EXPECT_EQ(NormaliseTimestamp(run.out),
              NotificationResponse(kTx, "uninstall", "failure",
                                   "Failed to uninstall Ostrel with error : error occurred while "
                                   "uninstalling Ostrel, error: timed out after " +
                                       std::to_string(limit) + " s"))
        << run.log;
    EXPECT_FALSE(ProcessGroupHasLiveMembers(group));
    EXPECT_FALSE(std::filesystem::exists(sandbox.dir.Path("ostrel/ran")));
    EXPECT_TRUE(standin.Records().empty());
    break;
  }
}

}  // namespace
}  // namespace pavlet
