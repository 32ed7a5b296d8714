// The plug-in's flows as the convergence tests run them, written once for both machines they run
// on: the in-memory one (handler/convergence_test.cc) and the built program on real files
// (e2e/convergence_e2e_test.cc). A flow says how the machine is arranged before its request and
// when its work is done.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pavlet {

// The registration ID a flow's machine starts with.
inline constexpr char kFlowOldId[] = "42";

enum class IniCopy { kWorking, kBackup, kInstalled };

// What a flow needs of a machine.
class FlowMachine {
 public:
  virtual ~FlowMachine() = default;

  // Both temporary copies registered as kFlowOldId.
  virtual void Registered() = 0;
  // The installed agent registered as kFlowOldId, with its device list and its units running.
  virtual void InstalledAgent() = 0;
  // A backup copy whose DCRegId is empty, and no other copy.
  virtual void BackupWithoutId() = 0;
  // The request carries a registration token.
  virtual void WithToken() = 0;
  // A move to `site` recorded as under way.
  virtual void MoveUnderWay(const std::string& site) = 0;
  // The installed agent's uninstall script, which removes the installed copy and itself.
  virtual void UninstallScript() = 0;
  // The request's body asks for a move to `site`.
  virtual void MoveRequest(const std::string& site) = 0;

  // The copy's DCRegId; "<none>" when the copy is missing.
  virtual std::string IdOf(IniCopy copy) const = 0;
  // The ID the data centre issued last, and the one the help-desk tool wrote last; "" for none.
  virtual std::string LastRegistration() const = 0;
  virtual std::string LastToolRegistration() const = 0;
  // Whether the data centre was told that `id` is uninstalled (in this round).
  virtual bool MarkedUninstalled(const std::string& id) const = 0;
  virtual bool MoveIdle() const = 0;
  virtual bool RegenerationIdle() const = 0;
  // "" when every unit of the legacy agent runs (and is enabled), else the first one that does
  // not.
  virtual std::string UnitNotStarted() const = 0;
};

// What is missing for the work to be done; "" when it is.
using DoneCheck = std::string (*)(const FlowMachine&);

struct Flow {
  const char* name;
  void (*arrange)(FlowMachine&);
  std::string_view route;  // its key in the route table
  // The requests that may follow a failed task: the same one, and for a move also an install.
  std::vector<std::string_view> retries;
  DoneCheck done;
  // An install request whose move fails goes on with the install and may answer success; the
  // move is left recorded for the next install request.
  bool success_may_leave_the_move = false;
};

// Every flow: the three installs, the regenerations through the web post and the units, the two
// uninstalls and the move.
const std::vector<Flow>& ConvergenceFlows();

}  // namespace pavlet
