// The built program killed with SIGKILL at random moments of every flow, then sent the request
// the agent sends after a failed task: the retry finishes the work, on real files, with real
// programs and the stand-in data centre.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fakes/cannot_run.h"
#include "fakes/manager_fixture.h"
#include "fakes/scoped_env.h"
#include "harness/child_process.h"
#include "harness/e2e_sandbox.h"
#include "harness/fake_tools.h"
#include "harness/private_opt.h"
#include "harness/stand_in.h"
#include "legacy/move_record.h"
#include "legacy/regenerate_record.h"

namespace pavlet {
namespace {

constexpr char kTx[] = "tx-cut";
constexpr char kNoProxy[] = "e30=";  // base64 of {}
constexpr char kNewId[] = "4711";    // the stand-in data centre's registrations
constexpr char kToolId[] = "999";    // the help-desk tool's
constexpr int kRounds = 30;

std::string InstalledIni(const std::string& id) {
  return "[MACHINE_INFO]\nMachineName=clone-1\nRegisterID=origin-ep\nDCRegId=" + id +
         "\nAgentType=RUVO\n\n";
}

// The value of DCRegId in the file; "<none>" when the file is missing.
std::string IdOf(const std::string& path) {
  if (!std::filesystem::exists(path)) return "<none>";
  const std::string text = FileText(path);
  const auto at = text.find("DCRegId=");
  if (at == std::string::npos) return "<no key>";
  return text.substr(at + 8, text.find('\n', at) - at - 8);
}

// One machine for the rounds of one flow: the sandbox, the stand-in, the fake tools on PATH.
struct Rig {
  Rig() {
    env.Set("PATH", tools.BinDir());
    tools.NewRegID(kToolId);
    key_made = MakeRegistrationKey(sandbox.KeyFile());
    token = SealRegistrationToken(sandbox.KeyFile(), "reg-token-cut");
    Json config =
        Json::parse(sandbox.Config(standin.URL("/dc/primary"), standin.URL("/dc/secondary")));
    config["StopProcessSleepInSeconds"] = 0;
    config["QEXHelpDeskSleepInSeconds"] = 0;
    config_text = config.dump(2);
    WriteFileText(ConfigPath(), config_text);
  }

  std::string ConfigPath() const { return sandbox.dir.Path("plugin/pavlet_agent_plugin_cfg.json"); }
  std::string LogPath() const { return sandbox.dir.Path("plugin/pavlet_agent_plugin.log"); }
  std::string DeviceList() const { return sandbox.dir.Path("ostrel/Configuration/DeviceList.ini"); }

  // A machine with nothing of the legacy agent and no plug-in state.
  void Clear() const {
    for (const std::string& path :
         {sandbox.Working(), sandbox.Backup(), sandbox.Installed(), sandbox.Script(), DeviceList(),
          MoveSiteFilePath(), RegenerationFilePath(), sandbox.dir.Path("tools/calls")}) {
      std::filesystem::remove(path);
    }
  }
  void Registered() const {
    WriteFileText(sandbox.Working(), LegacyIni("42"));
    WriteFileText(sandbox.Backup(), LegacyIni("42"));
  }
  void InstalledAgent() const {
    WriteFileText(sandbox.Installed(), InstalledIni("42"));
    std::filesystem::create_directories(sandbox.dir.Path("ostrel/Configuration"));
    WriteFileText(DeviceList(), "[clone-1]\nRegID=42\n\n");
  }

  std::string Request(const std::string& route, const std::string& body = "") const {
    std::vector<std::string> headers = {
        std::string("X-Request-Id: ") + kTx,
        "Orvanta-Platform-Agent-Service-Url: " + standin.URL("/agent"),
        "Private-Endpoint: clone-ep", std::string("Orvanta-Platform-Proxy-Setting: ") + kNoProxy};
    if (with_token) headers.push_back("Orvanta-Platform-Registration-Token: " + token);
    return HttpRequest(route, headers, body);
  }

  // Whether the data centre was asked to mark `id` uninstalled since record `from`.
  bool UninstallPosted(const std::string& id, std::size_t from) const {
    const std::vector<Json> records = standin.Records();
    for (std::size_t i = from; i < records.size(); ++i) {
      if (records[i].value("target", "").find("wpagentuninstallpid") != std::string::npos &&
          records[i].value("body", "").find("<regid>" + id + "</regid>") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // Whether the last systemctl call for each unit started it.
  bool UnitsStarted() const {
    for (const char* unit : {"OstrelRUVOCTL.service", "OstrelScheduler.service"}) {
      std::string last;
      for (const std::string& call : tools.Calls()) {
        if (call.starts_with("systemctl ") && call.ends_with(unit)) last = call;
      }
      if (last != std::string("systemctl start ") + unit) return false;
    }
    return true;
  }

  Sandbox sandbox;
  StandIn standin{sandbox.StandInDir(), "partner-7", "site-9", kNewId};
  ScopedEnv env;
  FakeTools tools{sandbox.dir.Path("tools"), sandbox.dir.Path("ostrel")};
  bool key_made = false;
  std::string token;
  std::string config_text;
  bool with_token = false;
};

bool MoveIdle() {
  return FileText(MoveSiteFilePath()).find("\"IsMoveSiteInitiated\": true") == std::string::npos;
}
bool RegenerationIdle() {
  return FileText(RegenerationFilePath()).find("\"IsRegenerationInitiated\": true") ==
         std::string::npos;
}

// What is missing for the work to be done; "" when it is. `from` is the first stand-in record of
// the round.
using Done = std::string (*)(const Rig&, std::size_t from);

std::string Registered(const Rig& r, std::size_t) {
  if (IdOf(r.sandbox.Working()) != kNewId) return "working copy " + IdOf(r.sandbox.Working());
  if (IdOf(r.sandbox.Backup()) != kNewId) return "backup " + IdOf(r.sandbox.Backup());
  return "";
}
std::string Moved(const Rig& r, std::size_t from) {
  if (!MoveIdle()) return "move still recorded";
  if (!r.UninstallPosted("42", from)) return "42 not marked uninstalled";
  return Registered(r, from);
}
std::string RegeneratedThroughWebPost(const Rig& r, std::size_t from) {
  return RegenerationIdle() ? Registered(r, from) : "regeneration still recorded";
}
std::string RegeneratedThroughUnits(const Rig& r, std::size_t) {
  if (!RegenerationIdle()) return "regeneration still recorded";
  if (IdOf(r.sandbox.Installed()) != kToolId)
    return "installed copy " + IdOf(r.sandbox.Installed());
  return r.UnitsStarted() ? "" : "units not started";
}
std::string UninstalledThroughScript(const Rig& r, std::size_t) {
  return std::filesystem::exists(r.sandbox.Installed()) ? "installed copy still there" : "";
}
std::string UninstalledThroughWebPost(const Rig& r, std::size_t from) {
  if (!r.UninstallPosted("42", from)) return "42 not marked uninstalled";
  if (!IdOf(r.sandbox.Working()).empty()) return "working copy " + IdOf(r.sandbox.Working());
  if (!IdOf(r.sandbox.Backup()).empty()) return "backup " + IdOf(r.sandbox.Backup());
  return "";
}

struct Flow {
  const char* name;
  void (*arrange)(Rig&);
  std::string route;
  std::string body;
  Done done;
};

const std::vector<Flow>& Flows() {
  static const std::vector<Flow> flows = {
      {"install from a token", [](Rig& r) { r.with_token = true; }, Sandbox::kInstallRoute, "",
       &Registered},
      {"install from the backup", [](Rig& r) { WriteFileText(r.sandbox.Backup(), LegacyIni("")); },
       Sandbox::kInstallRoute, "", &Registered},
      {"install with a move under way",
       [](Rig& r) {
         r.Registered();
         WriteFileText(MoveSiteFilePath(), R"({"IsMoveSiteInitiated": true, "MoveToSite": "S2"})");
       },
       Sandbox::kInstallRoute, "", &Moved},
      {"regenerate through the web post", [](Rig& r) { r.Registered(); }, "/pavlet/regenerateregid",
       "", &RegeneratedThroughWebPost},
      {"force-regenerate through the web post", [](Rig& r) { r.Registered(); },
       "/pavlet/forceregenerateregid", "", &RegeneratedThroughWebPost},
      {"regenerate through the units",
       [](Rig& r) {
         r.Registered();
         r.InstalledAgent();
       },
       "/pavlet/regenerateregid", "", &RegeneratedThroughUnits},
      {"uninstall through the script",
       [](Rig& r) {
         r.Registered();
         r.InstalledAgent();
         WriteFileText(r.sandbox.Script(),
                       "#!/bin/bash\n/opt/Korvane/tmptools/uninstall.sh\n/bin/rm -f \"" +
                           r.sandbox.Installed() + "\" \"$0\"\n");
       },
       Sandbox::kUninstallRoute, "", &UninstalledThroughScript},
      {"uninstall through the web post", [](Rig& r) { r.Registered(); }, Sandbox::kUninstallRoute,
       "", &UninstalledThroughWebPost},
      {"move", [](Rig& r) { r.Registered(); }, Sandbox::kMoveRoute, TaskInput("S2"), &Moved},
  };
  return flows;
}

class ConvergenceE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = EnterPrivateOpt();
    if (!reason.empty()) PAVLET_CANNOT_RUN("no private /opt: " << reason);
    std::filesystem::create_directories("/opt/Korvane/plugin/pavlet");
  }
};

// Starts the plug-in as the agent does, with `request` on its standard input.
pid_t Start(const Rig& r, const std::string& request) {
  const std::string input = r.sandbox.dir.Path("plugin/request");
  WriteFileText(input, request);
  return SpawnProgram({"/bin/sh", "-c",
                       "cd '" + r.sandbox.TempLocation() + "' && exec '" PAVLET_PLUGIN_EXE "' '" +
                           r.ConfigPath() + "' '" + r.LogPath() + "' < '" + input + "'"},
                      r.sandbox.dir.Path("plugin/killed.out"));
}

TEST_F(ConvergenceE2ETest, KilledFlowsAreFinishedByTheRetry) {
  std::mt19937 random(29);
  for (const Flow& flow : Flows()) {
    SCOPED_TRACE(flow.name);
    Rig rig;
    ASSERT_TRUE(rig.standin.ok()) << rig.standin.error();
    ASSERT_TRUE(rig.key_made && !rig.token.empty());
    flow.arrange(rig);
    const std::string request = rig.Request(flow.route, flow.body);

    // The whole run, timed: the kills fall within it.
    const auto started = std::chrono::steady_clock::now();
    PluginRun whole = rig.sandbox.Run(rig.config_text, request);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    ASSERT_NE(whole.out.find("\"actionStatus\": \"success\""), std::string::npos) << whole.log;
    ASSERT_EQ(flow.done(rig, 0), "") << whole.log;

    for (int round = 0; round < kRounds; ++round) {
      rig.Clear();
      rig.with_token = false;
      flow.arrange(rig);
      const std::size_t from = rig.standin.Records().size();
      const pid_t pid = Start(rig, request);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % (took.count() + 1)));
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);

      PluginRun retry = rig.sandbox.Run(rig.config_text, request);
      EXPECT_NE(retry.out.find("\"actionStatus\": \"success\""), std::string::npos)
          << "round " << round << ": " << retry.out << retry.log;
      EXPECT_EQ(flow.done(rig, from), "") << "round " << round << ": " << retry.log;
    }
  }
}

}  // namespace
}  // namespace pavlet
