#include "fakes/manager_fixture.h"

namespace pavlet {

Result<std::shared_ptr<HttpResponse>> ScriptedCommunication::CreateAndExecuteRequest(
    std::string_view method, std::string_view url, std::string_view, std::string_view body,
    const protocol::Headers*, const ProxySetting* proxy, std::string_view) {
  sent.push_back({std::string(method), std::string(url), std::string(body), proxy,
                  proxy != nullptr ? proxy->IP : "<null>"});
  for (const auto& [base, reply] : replies_) {
    if (base.empty() || url.substr(0, base.size()) != base) continue;
    if (!reply.error.empty()) return Error::New(reply.error);
    auto response = std::make_shared<HttpResponse>();
    response->status_code = reply.status;
    response->body = reply.body;
    return response;
  }
  return Error::New("ErrClientOffline : dial tcp: connection refused");
}

void ScriptedCommunication::Answer(const std::string& base, int status, std::string body) {
  replies_[base] = Reply{status, std::move(body), {}};
}

void ScriptedCommunication::Refuse(const std::string& base, std::string error) {
  replies_[base] = Reply{0, {}, std::move(error)};
}

Result<PartnerDetails> ScriptedTokenService::GetPartnerDetails(const Task& task,
                                                               const std::string& token) {
  tokens.push_back(token);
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
  if (!manager_) {
    manager_ = std::make_shared<OstrelManager>(
        ManagerParts{capture.log, config, env, dc, tokens, MoveSiteFile(), working_folder});
  }
  return manager_;
}

}  // namespace pavlet
