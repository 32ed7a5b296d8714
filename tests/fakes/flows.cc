/*
 * Holds the table of flows for the convergence tests: each row joins an arrangement of the
 * machine, a route, the requests allowed as retries and a check of the final state. The checks ask
 * only through FlowMachine's const methods and return the first thing found missing, so one table
 * serves different machines.
 */
#include "fakes/flows.h"

namespace pavlet {
namespace {

// The empty ID is ruled out first; otherwise a machine that never registered, with copies whose
// DCRegId is empty, would match and pass.
std::string Registered(const FlowMachine& m) {
  const std::string id = m.LastRegistration();
  if (id.empty()) return "no registration";
  if (m.IdOf(IniCopy::kWorking) != id) return "working copy " + m.IdOf(IniCopy::kWorking);
  if (m.IdOf(IniCopy::kBackup) != id) return "backup " + m.IdOf(IniCopy::kBackup);
  return "";
}

std::string Moved(const FlowMachine& m) {
  if (!m.MoveIdle()) return "move still recorded";
  if (!m.MarkedUninstalled(kFlowOldId)) return "old ID not marked uninstalled";
  return Registered(m);
}

std::string RegeneratedThroughWebPost(const FlowMachine& m) {
  return m.RegenerationIdle() ? Registered(m) : "regeneration still recorded";
}

std::string RegeneratedThroughUnits(const FlowMachine& m) {
  if (!m.RegenerationIdle()) return "regeneration still recorded";
  const std::string id = m.LastToolRegistration();
  // Compared with the ID the help-desk tool wrote, not with one the data centre issued.
  if (id.empty() || m.IdOf(IniCopy::kInstalled) != id) {
    return "installed copy " + m.IdOf(IniCopy::kInstalled);
  }
  const std::string unit = m.UnitNotStarted();
  return unit.empty() ? "" : unit + " not started";
}

std::string UninstalledThroughScript(const FlowMachine& m) {
  // The copy itself must be gone; one that is present with an empty ID does not count.
  return m.IdOf(IniCopy::kInstalled) == "<none>" ? "" : "installed copy still there";
}

std::string UninstalledThroughWebPost(const FlowMachine& m) {
  if (!m.MarkedUninstalled(kFlowOldId)) return "old ID not marked uninstalled";
  if (!m.IdOf(IniCopy::kWorking).empty()) return "working copy " + m.IdOf(IniCopy::kWorking);
  if (!m.IdOf(IniCopy::kBackup).empty()) return "backup " + m.IdOf(IniCopy::kBackup);
  return "";
}

}  // namespace

const std::vector<Flow>& ConvergenceFlows() {
  // Built on the first call and kept, so the returned reference stays valid. The lambdas capture
  // nothing, which lets them convert to the plain function pointer in Flow.
  static const std::vector<Flow> flows = {
      {"install from a token",
       [](FlowMachine& m) { m.WithToken(); },
       "installOstrel",
       {"installOstrel"},
       &Registered},
      {"install from the backup",
       [](FlowMachine& m) { m.BackupWithoutId(); },
       "installOstrel",
       {"installOstrel"},
       &Registered},
      {"install with a move under way",
       [](FlowMachine& m) {
         // Supplies the old ID that Moved later expects to be marked uninstalled.
         m.Registered();
         m.MoveUnderWay("S2");
       },
       "installOstrel",
       {"installOstrel"},
       &Moved,
       true},
      {"regenerate through the web post",
       [](FlowMachine& m) { m.Registered(); },
       "regenerateregid",
       {"regenerateregid"},
       &RegeneratedThroughWebPost},
      {"force-regenerate through the web post",
       [](FlowMachine& m) { m.Registered(); },
       "forceregenerateregid",
       {"forceregenerateregid"},
       &RegeneratedThroughWebPost},
      {"regenerate through the units",
       [](FlowMachine& m) {
         m.Registered();
         // The route is the same as in the web post flow; the installed agent is what sets this
         // one apart.
         m.InstalledAgent();
       },
       "regenerateregid",
       {"regenerateregid"},
       &RegeneratedThroughUnits},
      {"uninstall through the script",
       [](FlowMachine& m) {
         m.Registered();
         m.InstalledAgent();
         m.UninstallScript();
       },
       "uninstallOstrel",
       {"uninstallOstrel"},
       &UninstalledThroughScript},
      {"uninstall through the web post",
       [](FlowMachine& m) { m.Registered(); },
       "uninstallOstrel",
       {"uninstallOstrel"},
       &UninstalledThroughWebPost},
      {"move",
       [](FlowMachine& m) {
         m.Registered();
         m.MoveRequest("S2");
       },
       "moveAgent",
       {"moveAgent", "installOstrel"},
       &Moved},
  };
  return flows;
}

}  // namespace pavlet
