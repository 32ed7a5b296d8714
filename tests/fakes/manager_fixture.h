// Shared fixture of the manager's tests: the manager over an in-memory environment (files,
// programs, clock and machine of tests/fakes/fake_env.h), a scripted data centre and token
// service. Paths are named below a temporary folder, which stays empty.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/capture_log.h"
#include "fakes/fake_communication.h"
#include "fakes/fake_env.h"
#include "fakes/temp_dir.h"
#include "legacy/manager.h"
#include "legacy/services.h"

namespace pavlet {

// Answers with `partner`, or fails when `error` is set; records the tokens it is asked about
// and the tasks it is asked under.
class ScriptedTokenService final : public Token {
 public:
  Result<PartnerDetails> GetPartnerDetails(const Task& task, std::string_view token) override;
  PartnerDetails partner{"M1", "C1", "S1", "E1"};
  std::string error;
  std::vector<std::string> tokens;
  std::vector<Task> tasks;
};

// A task with transaction ID "tx" under `identity`, through `proxy` when one is given.
Task TaskFor(std::string identity, std::shared_ptr<const ProxySetting> proxy = nullptr);

// An INI file of the legacy agent with the fields the manager reads.
std::string LegacyIni(const std::string& dc_reg_id, const std::string& agent_type = "RUVO");

struct ManagerFixture {
  ManagerFixture();
  OstrelManager& manager() { return *shared_manager(); }
  std::shared_ptr<OstrelManager> shared_manager();

  std::string Working() const { return LegacyPathsOf(*config).working_copy; }
  std::string Backup() const { return LegacyPathsOf(*config).backup; }
  std::string Installed() const { return LegacyPathsOf(*config).installed_copy; }
  std::string MoveSiteFile() const { return dir.Path("move_site.json"); }
  std::string RegenerationFile() const { return dir.Path("regenerate.json"); }
  // systemctl stops, enables and starts the legacy units when asked.
  void UnitsAnswer() {
    for (const auto& unit : kUnitsToStop) env->OnRunSucceeds("systemctl stop " + unit);
    for (const auto& unit : kUnitsToEnable) env->OnRunSucceeds("systemctl enable " + unit);
    for (const auto& unit : kUnitsToStart) env->OnRunSucceeds("systemctl start " + unit);
  }

  // Files of the in-memory environment, named below the test's folder.
  void Put(std::string_view name, std::string content, unsigned mode = 0644) {
    env->Put(dir.Path(name), std::move(content), mode);
  }
  std::string Read(std::string_view name) const { return env->Get(dir.Path(name)); }
  bool Exists(std::string_view name) const { return env->Has(dir.Path(name)); }

  TempDir dir;
  CaptureLog capture;
  std::shared_ptr<PluginConfig> config = std::make_shared<PluginConfig>();
  std::shared_ptr<FakeCommunication> dc = std::make_shared<FakeCommunication>();
  std::shared_ptr<ScriptedTokenService> tokens = std::make_shared<ScriptedTokenService>();
  std::shared_ptr<FakeEnv> env = std::make_shared<FakeEnv>();
  // The process's working folder at start-up.
  Result<std::string> working_folder = dir.Path("temp");

 private:
  std::shared_ptr<OstrelManager> manager_;
};

}  // namespace pavlet
