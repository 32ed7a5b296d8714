// Shared fixture of the route handlers' tests.
#pragma once

#include <string>

#include "common/json.h"
#include "fakes/manager_fixture.h"
#include "fakes/token_header.h"
#include "handler/dispatch.h"
#include "handler/route_handlers.h"

namespace pavlet {

// The table's entry of the route `key`; null when there is none.
inline const RouteEntry* FindRouteEntry(std::string_view key) {
  for (const RouteEntry& entry : kRouteTable) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// The route handlers over the real manager in its in-memory environment, each run the way
// dispatch runs it (RunRoute: the proxy header read by the route's rule, then the handler).
struct RouteFixture : ManagerFixture {
  RouteFixture() {
    config->RegistrationTokenKeyFile = PutTestKeyFile(*env, dir.Path("key.hex"));
    request.headers.SetKeyValue("X-Request-Id", "tx-7");
    request.headers.SetKeyValue("Private-Endpoint", "ep-1");
  }
  void Token(const std::string& plain) {
    request.headers.SetKeyValue("Orvanta-Platform-Registration-Token", SealedTokenHeader(plain));
  }
  // Both temporary copies registered as `id`; the data centre takes an uninstall and registers
  // anew as 99.
  void Registered(const std::string& id) {
    Put("temp/OstrelMobile.ini", LegacyIni(id));
    Put("temp/OstrelMobile.ini.backup", LegacyIni(id));
    dc->Answer("http://primary/tfr_wpagentuninstallpid.asp", 200, "done");
    dc->Answer("http://primary/tfr_wplinuxreg.asp", 200, "OK|x|99");
  }
  void MoveRecord(bool initiated, const std::string& site) {
    env->Put(MoveSiteFile(), Json{{"IsMoveSiteInitiated", initiated}, {"MoveToSite", site}}.dump());
  }
  bool MoveUnderWayOnFile() const {
    return Json::parse(env->Get(MoveSiteFile())).value("IsMoveSiteInitiated", false);
  }
  // "description|action|status|LegacyRegID|error".
  std::string Install() {
    last = RunRoute(*FindRouteEntry("installOstrel"), Parts(), Task(), request);
    return Outcome(last);
  }
  // Whether the last install answered with its closing line, which dispatch logs.
  bool Closed() const {
    return last.closing_line &&
           last.closing_line->format == "Terminating Ostrel Installation Utility";
  }
  std::string Uninstall() {
    return Outcome(RunRoute(*FindRouteEntry("uninstallOstrel"), Parts(), Task(), request));
  }
  std::string Move() {
    return Outcome(RunRoute(*FindRouteEntry("moveAgent"), Parts(), Task(), request));
  }
  pavlet::Task Task() const { return TaskOf(request, "tx-7", service_url, env->Now()); }

  HandlerParts Parts() { return HandlerParts{capture.log, config, shared_manager(), env}; }
  static std::string Outcome(const RouteOutcome& outcome) {
    const SetupInstallNotification& n = outcome.notification;
    return n.StatusDescription + "|" + n.Action + "|" + n.ActionStatus + "|" + n.LegacyRegID + "|" +
           (outcome.LoggedError() ? *outcome.LoggedError() : "");
  }
  std::string Script() const { return dir.Path("install/OstrelUninstall.sh"); }
  RouteOutcome last;

  protocol::Request request;
  std::string service_url = "https://service.example";  // the request's agent service URL
};

}  // namespace pavlet
