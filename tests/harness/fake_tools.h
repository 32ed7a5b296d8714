// Stand-ins for the legacy agent's outside programs: a "systemctl" in a folder of its own (put
// that folder alone on PATH) and the help-desk tool "QEXHelpDesk" in the installation folder.
// Both record each call as a line "<program> <arguments>" and fail with exit status 3 as often
// as asked. The help-desk tool, when it succeeds, writes the DC registration ID set by
// NewRegID into the installed INI copy beside it.
#pragma once

#include <string>
#include <vector>

namespace pavlet {

class FakeTools {
 public:
  // Records go to `record_dir`; the help-desk tool is written into `install_dir`.
  FakeTools(std::string record_dir, std::string install_dir);

  // The folder that holds "systemctl".
  std::string BinDir() const { return record_dir_ + "/bin"; }
  // The calls so far, in order.
  std::vector<std::string> Calls() const;
  // The next `times` calls with exactly these arguments fail ("systemctl start X.service",
  // "QEXHelpDesk /registeragent").
  void Fail(const std::string& call, int times) const;
  void NewRegID(const std::string& id) const;
  void RemoveSystemctl() const;
  void RemoveHelpDesk() const;
  void MakeHelpDeskNotExecutable() const;

 private:
  std::string record_dir_;
  std::string install_dir_;
};

}  // namespace pavlet
