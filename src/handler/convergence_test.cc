// Every flow converges: cut short after any of its effects (a power cut; each write is atomic)
// or with any one effect failing, the request the agent sends after a failed task finishes the
// work. Each flow is run once whole to learn its effects, then once per cut and once per failure.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fakes/base64_encode.h"
#include "fakes/capture_log.h"
#include "fakes/fake_env.h"
#include "fakes/flows.h"
#include "fakes/manager_fixture.h"
#include "fakes/route_fixture.h"
#include "fakes/token_header.h"
#include "handler/dispatch.h"
#include "handler/route_handlers.h"
#include "legacy/ini_access.h"
#include "legacy/regenerate_record.h"
#include "legacy/services.h"
#include "protocol/protocol.h"

namespace pavlet {
namespace {

constexpr char kRoot[] = "/m";
constexpr const char* kOldId = kFlowOldId;

// The legacy data centre: issues registration IDs and marks IDs uninstalled. Each post is an
// effect of the machine: lost with the power, or the one that fails.
class DataCentre final : public Communication {
 public:
  explicit DataCentre(FakeEnv& env) : env_(env) {}

  Result<std::shared_ptr<HttpResponse>> CreateAndExecuteRequest(
      const OutboundRequest& request) override {
    if (Error err = env_.Effect("post " + std::string(request.url))) {
      return Error::New("ErrClientOffline : " + err.Text());
    }
    auto answer = std::make_shared<HttpResponse>();
    answer->status_code = 200;
    if (request.url.find("tfr_wplinuxreg.asp") != std::string_view::npos) {
      answer->body = "OK|x|" + Register();
    } else {
      const std::string body(request.body);
      const auto start = body.find("<regid>"), end = body.find("</regid>");
      if (start == std::string::npos || end < start) return Error::New("no regid in " + body);
      uninstalled.insert(body.substr(start + 7, end - start - 7));
      answer->body = "done";
    }
    return answer;
  }

  std::string Register() {
    issued.push_back(std::to_string(next_id_++));
    return issued.back();
  }

  std::vector<std::string> issued;
  std::set<std::string> uninstalled;

 private:
  FakeEnv& env_;
  int next_id_ = 100;
};

// The DCRegId line of an INI text set to `id`.
std::string WithDCRegID(std::string text, const std::string& id) {
  const auto start = text.find("DCRegId=") + 8;
  return text.replace(start, text.find('\n', start) - start, id);
}

// A machine with the legacy agent's files, units and programs, and the data centre it talks to.
struct World final : FlowMachine {
  World() {
    config->KorvaneTempLocationLinuxDarwin = Path("temp");
    config->OstrelInstallationDirLinux = Path("install");
    config->KorvaneInstallationDirLinux = kRoot;
    config->TempLocation = "temp";  // a restore from the backup makes the working copy
    config->OstrelUninstallLinux = "OstrelUninstall.sh";
    config->PrimaryWebPostURL = "http://primary";
    config->SecondaryWebPostURL = "http://secondary";
    config->RegistrationTokenKeyFile = PutTestKeyFile(*env, Path("key.hex"));
    for (const auto& unit : kUnitsToStop) {
      env->OnRun("systemctl stop " + unit, [this, unit] { return Set(running, unit, false); });
      env->OnRun("systemctl start " + unit, [this, unit] { return Set(running, unit, true); });
    }
    for (const auto& unit : kUnitsToEnable) {
      env->OnRun("systemctl enable " + unit, [this, unit] { return Set(enabled, unit, true); });
    }
    // The help-desk tool registers the installed agent anew itself.
    env->OnRun(Path("install/QEXHelpDesk /registeragent"), [this] {
      env->Put(Installed(), WithDCRegID(env->Get(Installed()), dc->Register()));
      return FakeEnv::Ended(Error());
    });
    // The uninstall script removes the installed agent, itself included.
    env->OnRun("/bin/bash " + Path("install/OstrelUninstall.sh"), [this] {
      env->Remove(Installed());
      env->Remove(Path("install/OstrelUninstall.sh"));
      return FakeEnv::Ended(Error());
    });
  }

  static std::string Path(const std::string& name) { return std::string(kRoot) + "/" + name; }
  static std::string Working() { return Path("temp/OstrelMobile.ini"); }
  static std::string Backup() { return Path("temp/OstrelMobile.ini.backup"); }
  static std::string Installed() { return Path("install/OstrelMobile.ini"); }
  static std::string MoveRecord() { return Path("state/move_site.json"); }
  static std::string RegenerationRecord() { return Path("state/regenerate.json"); }

  static Result<CommandOutput> Set(std::map<std::string, bool>& units, const std::string& unit,
                                   bool on) {
    units[unit] = on;
    return FakeEnv::Ended(Error());
  }

  void Registered() override {
    env->Put(Working(), LegacyIni(kOldId));
    env->Put(Backup(), LegacyIni(kOldId));
  }
  void InstalledAgent() override {
    env->Put(Installed(),
             WithDCRegID("[MACHINE_INFO]\nMachineName=box1\nRegisterID=old\nDCRegId=\n", kOldId));
    env->Put(Path("install/Configuration/DeviceList.ini"), "[box1]\nRegID=111\n");
    for (const auto& unit : kUnitsToStop) running[unit] = true;
  }
  void BackupWithoutId() override { env->Put(Backup(), LegacyIni("")); }
  void WithToken() override { token = "plain-token"; }
  void MoveUnderWay(const std::string& site) override {
    env->Put(MoveRecord(), "{\"IsMoveSiteInitiated\": true, \"MoveToSite\": \"" + site + "\"}");
  }
  void UninstallScript() override {
    env->Put(Path("install/OstrelUninstall.sh"), "echo bye\n/opt/Korvane/tmptools/uninstall.sh\n",
             0755);
  }
  void MoveRequest(const std::string& site) override {
    body = EncodeStdBase64("{\"dest_site_id\":\"" + site + "\"}");
  }

  // The route `key` served as a new process serves it.
  RouteOutcome Send(std::string_view key) {
    ManagerParts parts{capture.log,
                       config,
                       env,
                       dc,
                       tokens,
                       MoveRecord(),
                       RegenerationRecord(),
                       std::string(Path("temp"))};
    auto manager = std::make_shared<OstrelManager>(std::move(parts));
    protocol::Request request;
    request.headers.SetKeyValue("X-Request-Id", "tx");
    request.headers.SetKeyValue("Private-Endpoint", "ep-1");
    request.headers.SetKeyValue("Orvanta-Platform-Proxy-Setting", "e30=");  // {}: no proxy
    if (!token.empty()) {
      request.headers.SetKeyValue("Orvanta-Platform-Registration-Token", SealedTokenHeader(token));
    }
    request.body = std::make_shared<protocol::StringBody>(body);
    const Task task = TaskOf(request, "tx", "https://service.example", env->Now());
    return RunRoute(*FindRouteEntry(key), HandlerParts{capture.log, config, manager, env}, task,
                    request);
  }

  // The DCRegId of the file, "<none>" when it is missing or has none.
  std::string IdOf(const std::string& path) const {
    auto ids = ReadLegacyRegIDs(*env, path);
    return ids.ok() ? ids.value().DCRegID : "<none>";
  }
  std::string IdOf(IniCopy copy) const override {
    return IdOf(copy == IniCopy::kWorking  ? Working()
                : copy == IniCopy::kBackup ? Backup()
                                           : Installed());
  }
  // The IDs the INI files hold.
  std::set<std::string> IdsInFiles() const {
    std::set<std::string> ids;
    for (const std::string& path : {Working(), Backup(), Installed()}) {
      const std::string id = IdOf(path);
      if (id != "<none>" && !id.empty()) ids.insert(id);
    }
    return ids;
  }
  bool MoveIdle() const override {
    return env->Get(MoveRecord()).find("\"IsMoveSiteInitiated\": true") == std::string::npos;
  }
  bool RegenerationIdle() const override {
    auto record = ReadRegeneration(*env, RegenerationRecord());
    return record.ok() && !record.value().has_value();
  }
  // The help-desk tool registers with the same data centre.
  std::string LastRegistration() const override {
    return dc->issued.empty() ? "" : dc->issued.back();
  }
  std::string LastToolRegistration() const override { return LastRegistration(); }
  bool MarkedUninstalled(const std::string& id) const override {
    return dc->uninstalled.count(id) != 0;
  }
  std::string UnitNotStarted() const override {
    for (const auto& unit : kUnitsToStart) {
      if (!running.count(unit) || !running.at(unit)) return unit;
    }
    for (const auto& unit : kUnitsToEnable) {
      if (!enabled.count(unit)) return unit;
    }
    return "";
  }

  std::shared_ptr<FakeEnv> env = std::make_shared<FakeEnv>();
  std::shared_ptr<DataCentre> dc = std::make_shared<DataCentre>(*env);
  std::shared_ptr<PluginConfig> config = std::make_shared<PluginConfig>();
  std::shared_ptr<ScriptedTokenService> tokens = std::make_shared<ScriptedTokenService>();
  CaptureLog capture;
  std::map<std::string, bool> running, enabled;
  std::string token, body;
};

std::string Answer(const RouteOutcome& outcome) {
  return outcome.notification.ActionStatus + ": " + outcome.notification.StatusDescription;
}

bool Succeeded(const RouteOutcome& outcome) {
  return outcome.notification.ActionStatus == "success";
}

// The effects of the flow run whole, after checking that the whole run does the work.
std::vector<std::string> EffectsOf(const Flow& flow) {
  World w;
  flow.arrange(w);
  const RouteOutcome outcome = w.Send(flow.route);
  EXPECT_TRUE(Succeeded(outcome)) << flow.name << ": " << Answer(outcome);
  EXPECT_EQ(flow.done(w), "") << flow.name;
  EXPECT_LE(w.dc->issued.size(), 1u) << flow.name;
  return w.env->effects;
}

// After `retry`: the answer is a success, the work is done, and every registration the data
// centre issued besides the machine's own is marked uninstalled or never reached a file (then
// nobody could have known it: the one cost a retry may have).
void ExpectConverged(World& w, const Flow& flow, std::string_view retry,
                     const std::set<std::string>& ids_after_fault, const std::string& where) {
  const RouteOutcome outcome = w.Send(retry);
  EXPECT_TRUE(Succeeded(outcome)) << where << ", then " << retry << ": " << Answer(outcome);
  EXPECT_EQ(flow.done(w), "") << where << ", then " << retry;
  const std::set<std::string> current = w.IdsInFiles();
  for (const std::string& id : w.dc->issued) {
    if (current.count(id) || w.dc->uninstalled.count(id)) continue;
    EXPECT_EQ(ids_after_fault.count(id), 0u)
        << where << ", then " << retry << ": registration " << id << " was in a file and is lost";
  }
}

TEST(ConvergenceTest, EveryCutIsFinishedByTheRetry) {
  for (const Flow& flow : ConvergenceFlows()) {
    const std::vector<std::string> effects = EffectsOf(flow);
    ASSERT_FALSE(effects.empty()) << flow.name;
    for (std::size_t cut = 0; cut < effects.size(); ++cut) {
      for (std::string_view retry : flow.retries) {
        World w;
        flow.arrange(w);
        w.env->CutPowerAfter(cut);
        (void)w.Send(flow.route);
        w.env->RestorePower();
        // An install finishes a move that was recorded; before that, the retry is the move.
        if (retry != flow.route && w.MoveIdle()) continue;
        const std::string where = std::string(flow.name) + ", cut before " + effects[cut];
        ExpectConverged(w, flow, retry, w.IdsInFiles(), where);
      }
    }
  }
}

TEST(ConvergenceTest, AFailedStepIsReportedAndTheRetryFinishes) {
  for (const Flow& flow : ConvergenceFlows()) {
    const std::vector<std::string> effects = EffectsOf(flow);
    for (std::size_t failing = 0; failing < effects.size(); ++failing) {
      World w;
      flow.arrange(w);
      w.env->FailEffect(failing, "injected failure");
      const RouteOutcome outcome = w.Send(flow.route);
      const std::string where = std::string(flow.name) + ", failing " + effects[failing];
      if (Succeeded(outcome)) {
        // A success needs the work done (a step whose failure costs nothing may fail, such as a
        // post the secondary address took); the agent sends nothing more.
        if (!flow.success_may_leave_the_move) {
          EXPECT_EQ(flow.done(w), "") << where;
          continue;
        }
      } else {
        // The description names the step by its error; the help-desk step names itself only
        // (each of its tries' failures is logged).
        const std::string& description = outcome.notification.StatusDescription;
        const bool help_desk = effects[failing].find("QEXHelpDesk") != std::string::npos;
        EXPECT_NE(description.find(help_desk ? "qex helpdesk" : "injected failure"),
                  std::string::npos)
            << where << ": " << Answer(outcome);
      }
      ExpectConverged(w, flow, flow.route, w.IdsInFiles(), where);
    }
  }
}

}  // namespace
}  // namespace pavlet
