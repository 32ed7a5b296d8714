// The built program killed with SIGKILL at random moments of every flow, then sent the request
// the agent sends after a failed task: the files it left are whole, and the retry finishes the
// work, on real files, with real programs and the stand-in data centre.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes/cannot_run.h"
#include "fakes/flows.h"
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
std::string IdIn(const std::string& path) {
  if (!std::filesystem::exists(path)) return "<none>";
  const std::string text = FileText(path);
  const auto at = text.find("DCRegId=");
  if (at == std::string::npos) return "<no key>";
  return text.substr(at + 8, text.find('\n', at) - at - 8);
}

// One machine for the rounds of one flow: the sandbox, the stand-in, the fake tools on PATH.
struct Rig final : FlowMachine {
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

  // A machine with nothing of the legacy agent and no plug-in state; a new round of records.
  void Clear() {
    for (const std::string& path :
         {sandbox.Working(), sandbox.Backup(), sandbox.Installed(), sandbox.Script(), DeviceList(),
          MoveSiteFilePath(), RegenerationFilePath(), sandbox.dir.Path("tools/calls")}) {
      std::filesystem::remove(path);
    }
    with_token = false;
    body.clear();
    round_from = standin.Records().size();
  }

  void Registered() override {
    WriteFileText(sandbox.Working(), LegacyIni(kFlowOldId));
    WriteFileText(sandbox.Backup(), LegacyIni(kFlowOldId));
  }
  void InstalledAgent() override {
    WriteFileText(sandbox.Installed(), InstalledIni(kFlowOldId));
    std::filesystem::create_directories(sandbox.dir.Path("ostrel/Configuration"));
    WriteFileText(DeviceList(), "[clone-1]\nRegID=42\n\n");
  }
  void BackupWithoutId() override { WriteFileText(sandbox.Backup(), LegacyIni("")); }
  void WithToken() override { with_token = true; }
  void MoveUnderWay(const std::string& site) override {
    WriteFileText(MoveSiteFilePath(),
                  R"({"IsMoveSiteInitiated": true, "MoveToSite": ")" + site + "\"}");
  }
  void UninstallScript() override {
    WriteFileText(sandbox.Script(),
                  "#!/bin/bash\n/opt/Korvane/tmptools/uninstall.sh\n/bin/rm -f \"" +
                      sandbox.Installed() + "\" \"$0\"\n");
  }
  void MoveRequest(const std::string& site) override { body = TaskInput(site); }

  std::string IdOf(IniCopy copy) const override {
    return IdIn(copy == IniCopy::kWorking  ? sandbox.Working()
                : copy == IniCopy::kBackup ? sandbox.Backup()
                                           : sandbox.Installed());
  }
  // The stand-in answers every registration with the same ID.
  std::string LastRegistration() const override {
    for (const Json& record : standin.Records()) {
      if (record.value("target", "").find("wplinuxreg") != std::string::npos) return kNewId;
    }
    return "";
  }
  std::string LastToolRegistration() const override {
    for (const std::string& call : tools.Calls()) {
      if (call.starts_with("QEXHelpDesk")) return kToolId;
    }
    return "";
  }
  bool MarkedUninstalled(const std::string& id) const override {
    const std::vector<Json> records = standin.Records();
    for (std::size_t i = round_from; i < records.size(); ++i) {
      if (records[i].value("target", "").find("wpagentuninstallpid") != std::string::npos &&
          records[i].value("body", "").find("<regid>" + id + "</regid>") != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  bool MoveIdle() const override {
    return FileText(MoveSiteFilePath()).find("\"IsMoveSiteInitiated\": true") == std::string::npos;
  }
  bool RegenerationIdle() const override {
    return FileText(RegenerationFilePath()).find("\"IsRegenerationInitiated\": true") ==
           std::string::npos;
  }
  // A unit is started when the last systemctl call for it started it.
  std::string UnitNotStarted() const override {
    for (const char* unit : {"OstrelRUVOCTL.service", "OstrelScheduler.service"}) {
      std::string last;
      for (const std::string& call : tools.Calls()) {
        if (call.starts_with("systemctl ") && call.ends_with(unit)) last = call;
      }
      if (last != std::string("systemctl start ") + unit) return unit;
    }
    return "";
  }

  std::string Request(std::string_view route) const {
    std::vector<std::string> headers = {
        std::string("X-Request-Id: ") + kTx,
        "Orvanta-Platform-Agent-Service-Url: " + standin.URL("/agent"),
        "Private-Endpoint: clone-ep", std::string("Orvanta-Platform-Proxy-Setting: ") + kNoProxy};
    if (with_token) headers.push_back("Orvanta-Platform-Registration-Token: " + token);
    return HttpRequest("/pavlet/" + std::string(route), headers, body);
  }

  // The INI files a flow reads and writes.
  std::vector<std::string> IniFiles() const {
    return {sandbox.Working(), sandbox.Backup(), sandbox.Installed(), DeviceList()};
  }
  // The folders a flow writes in.
  std::vector<std::string> Folders() const {
    return {sandbox.TempLocation(), sandbox.dir.Path("ostrel"),
            sandbox.dir.Path("ostrel/Configuration"), "/opt/Korvane/plugin/pavlet"};
  }

  Sandbox sandbox;
  StandIn standin{sandbox.StandInDir(), "partner-7", "site-9", kNewId};
  ScopedEnv env;
  FakeTools tools{sandbox.dir.Path("tools"), sandbox.dir.Path("ostrel")};
  bool key_made = false;
  std::string token;
  std::string config_text;
  bool with_token = false;
  std::string body;
  std::size_t round_from = 0;  // the first stand-in record of the round
};

// `text` with the values of its registration and site keys taken out, and without empty lines
// (a rewrite ends each section with one): the shape every whole copy of a file in a round has,
// whatever IDs it holds. A copy cut short has lost its last lines.
std::string Shape(const std::string& text) {
  std::string shape;
  for (const std::string& line : SplitLines(text)) {
    if (line.empty()) continue;
    const auto equals = line.find('=');
    const std::string key = line.substr(0, equals);
    shape += (key == "DCRegId" || key == "RegisterID" || key == "RegID" || key == "SiteID")
                 ? key + "=*\n"
                 : line + "\n";
  }
  return shape;
}

// The shapes of the INI files of `rig` now, by path.
std::map<std::string, std::set<std::string>> Shapes(const Rig& rig) {
  std::map<std::string, std::set<std::string>> shapes;
  for (const std::string& path : rig.IniFiles()) {
    if (std::filesystem::exists(path)) shapes[path].insert(Shape(FileText(path)));
  }
  return shapes;
}

// "" when the state records are whole: as the test arranged them, or as the plug-in writes them.
std::string BrokenRecord(const std::string& arranged_move_record) {
  if (std::filesystem::exists(MoveSiteFilePath())) {
    const std::string text = FileText(MoveSiteFilePath());
    const Json record = Json::parse(text, nullptr, false);
    if (!record.is_object()) return "move record " + text;
    const std::string written =
        MoveRecordText(record.value("IsMoveSiteInitiated", false), record.value("MoveToSite", "?"));
    if (text != written && text != arranged_move_record) return "move record " + text;
  }
  if (std::filesystem::exists(RegenerationFilePath()) &&
      !Json::parse(FileText(RegenerationFilePath()), nullptr, false).is_object()) {
    return "regeneration record " + FileText(RegenerationFilePath());
  }
  return "";
}

// Adds the shapes of `more` to `shapes`.
void Merge(std::map<std::string, std::set<std::string>>& shapes,
           const std::map<std::string, std::set<std::string>>& more) {
  for (const auto& [path, set] : more) shapes[path].insert(set.begin(), set.end());
}

// Names in `folders` left by an unfinished replacement.
std::vector<std::string> TempFilesIn(const std::vector<std::string>& folders) {
  std::vector<std::string> left;
  for (const std::string& folder : folders) {
    for (const std::string& name : TempFiles(folder)) left.push_back(folder + "/" + name);
  }
  return left;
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

// The programs a killed plug-in ran get SIGKILL when it dies, but one may still be finishing a
// call (an `rm` its unlink) when the plug-in has been reaped: the files are judged once no process
// works in `folder` any more (the programs run in the plug-in's working folder below it).
void AwaitProgramsIn(const std::string& folder) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    bool running = false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", error);
      if (!error && cwd.string().starts_with(folder)) running = true;
    }
    if (!running) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "programs of the killed plug-in still run in " << folder;
}

// Each round kills the program at a random moment of the flow's run time: every file it left is
// whole (the shape of one the flow starts with or ends with, a move record exactly as written),
// and the retry answers success, does the work and leaves no temporary file.
TEST_F(ConvergenceE2ETest, KilledFlowsLeaveWholeFilesAndAreFinishedByTheRetry) {
  std::mt19937 random(29);
  for (const Flow& flow : ConvergenceFlows()) {
    SCOPED_TRACE(flow.name);
    Rig rig;
    ASSERT_TRUE(rig.standin.ok()) << rig.standin.error();
    ASSERT_TRUE(rig.key_made && !rig.token.empty());
    rig.Clear();
    flow.arrange(rig);
    std::map<std::string, std::set<std::string>> whole = Shapes(rig);
    const std::string arranged_move_record = FileText(MoveSiteFilePath());
    const std::string request = rig.Request(flow.route);

    // The whole run, timed: the kills fall within it.
    const auto started = std::chrono::steady_clock::now();
    PluginRun run = rig.sandbox.Run(rig.config_text, request);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    ASSERT_NE(run.out.find("\"actionStatus\": \"success\""), std::string::npos) << run.log;
    ASSERT_EQ(flow.done(rig), "") << run.log;
    Merge(whole, Shapes(rig));

    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      rig.Clear();
      flow.arrange(rig);
      const pid_t pid = Start(rig, request);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % (took.count() + 1)));
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      AwaitProgramsIn(rig.sandbox.dir.Path(""));
      for (const auto& [path, shapes] : Shapes(rig)) {
        EXPECT_TRUE(whole[path].count(*shapes.begin())) << path << ":\n" << FileText(path);
      }
      EXPECT_EQ(BrokenRecord(arranged_move_record), "");

      PluginRun retry = rig.sandbox.Run(rig.config_text, request);
      EXPECT_NE(retry.out.find("\"actionStatus\": \"success\""), std::string::npos)
          << retry.out << retry.log;
      EXPECT_EQ(flow.done(rig), "") << retry.log;
      EXPECT_EQ(TempFilesIn(rig.Folders()), std::vector<std::string>()) << retry.log;
    }
  }
}

}  // namespace
}  // namespace pavlet
