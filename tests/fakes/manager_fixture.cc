/*
 * Provides what the manager's tests share: a token service that replays a scripted answer,
 * builders for a task and an INI text, and a fixture that points the configuration below its own
 * folder. The manager is built from these parts on first use.
 */
#include "fakes/manager_fixture.h"

namespace pavlet {

Result<PartnerDetails> ScriptedTokenService::GetPartnerDetails(const Task& task,
                                                               std::string_view token) {
  // Logged before the error is considered, so failed queries count too; a token and its task share
  // an index.
  tokens.emplace_back(token);
  tasks.push_back(task);
  if (!error.empty()) return Error::New(error);
  return partner;
}

Task TaskFor(std::string identity, std::shared_ptr<const ProxySetting> proxy) {
  Task task;
  task.transaction_id = "tx";
  task.identity = std::move(identity);
  task.proxy = std::move(proxy);
  task.environment = "PROD";
  task.service_url = "https://service.example";
  return task;
}

std::string LegacyIni(const std::string& dc_reg_id, const std::string& agent_type) {
  return "[CONTROLLER_INFO]\nVersionNumber=20060815\nMemberId=M1\nSiteId=S1\n\n"
         "[MACHINE_INFO]\nMachineName=\nRegisterID=\nDCRegId=" +
         dc_reg_id + "\nAgentType=" + agent_type + "\n\n";
}

ManagerFixture::ManagerFixture() {
  config->KorvaneTempLocationLinuxDarwin = dir.Path("temp");
  config->OstrelInstallationDirLinux = dir.Path("install");
  config->KorvaneInstallationDirLinux = dir.Path("korvane");
  config->TempLocation = "tmp";
  config->OstrelUninstallLinux = "OstrelUninstall.sh";
  config->PrimaryWebPostURL = "http://primary";
  config->SecondaryWebPostURL = "http://secondary";
}

std::shared_ptr<OstrelManager> ManagerFixture::shared_manager() {
  // Later calls return the same manager, so a test that needs another `working_folder` must set it
  // before the first one.
  if (!manager_) {
    manager_ = std::make_shared<OstrelManager>(ManagerParts{
        capture.log, config, env, dc, tokens, MoveSiteFile(), RegenerationFile(), working_folder});
  }
  return manager_;
}

}  // namespace pavlet
