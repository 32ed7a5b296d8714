/*
 * Gives the manager's tests a controlled surrounding: temporary folders, scripted replies instead
 * of a network, and fixed time and system data. The fixture's constructor fills in the
 * configuration and effects, and manager() builds the manager from them on first use. The scripted
 * classes record each call before deciding on its result, so refused calls can be checked as well.
 */
#include "support/manager_fixture.h"

#include <filesystem>

#include "common/files.h"

namespace pavlet {

Result<std::shared_ptr<HttpResponse>> ScriptedCommunication::CreateAndExecuteRequest(
    std::string_view method, std::string_view url, std::string_view, std::string_view body,
    const protocol::Headers*, const ProxySetting* proxy, std::string_view) {
  // Only the address of the proxy setting is kept, so a test may look through it only while the
  // caller's object exists.
  sent.push_back({std::string(method), std::string(url), std::string(body), proxy});
  for (const auto& [base, reply] : replies_) {
    if (base.empty() || url.substr(0, base.size()) != base) continue;
    if (!reply.error.empty()) return {nullptr, Error::New(reply.error)};
    auto response = std::make_shared<HttpResponse>();
    response->status_code = reply.status;
    response->body = reply.body;
    return {response, Error()};
  }
  return {nullptr, Error::New("ErrClientOffline : dial tcp: connection refused")};
}

void ScriptedCommunication::Answer(const std::string& base, int status, std::string body) {
  replies_[base] = Reply{status, std::move(body), {}};
}

void ScriptedCommunication::Refuse(const std::string& base, std::string error) {
  // `error` must not be empty, because an empty one is treated as an answer, here with status 0. A
  // later Answer() for the same base replaces the refusal.
  replies_[base] = Reply{0, {}, std::move(error)};
}

Error RecordingConfigManager::CreateLegacyConfigFile(const std::string&,
                                                     const std::string& agent_type,
                                                     const std::string& token, const ProxySetting*,
                                                     const std::string& directory) {
  calls.push_back(agent_type + "|" + token + "|" + directory);
  // Empty content stands for a failing service: the call is recorded but no file is written.
  if (content.empty()) return Error::New("token service down");
  return ReplaceFileAtomically(directory + "/OstrelMobile.ini", content, 0644);
}

std::string LegacyIni(const std::string& dc_reg_id, const std::string& agent_type) {
  return "[CONTROLLER_INFO]\nVersionNumber=20060815\nMemberId=M1\nSiteId=S1\n\n"
         "[MACHINE_INFO]\nMachineName=\nRegisterID=\nDCRegId=" +
         dc_reg_id + "\nAgentType=" + agent_type + "\n\n";
}

ManagerFixture::ManagerFixture() {
  std::filesystem::create_directories(dir.Path("temp"));
  std::filesystem::create_directories(dir.Path("install"));
  std::filesystem::create_directories(dir.Path("korvane/tmp"));
  config->KorvaneTempLocationLinuxDarwin = dir.Path("temp");
  config->OstrelInstallationDirLinux = dir.Path("install");
  config->KorvaneInstallationDirLinux = dir.Path("korvane");
  config->TempLocation = "tmp";
  config->OstrelUninstallLinux = "OstrelUninstall.sh";
  config->PrimaryWebPostURL = "http://primary";
  config->SecondaryWebPostURL = "http://secondary";

  // The real effects come first and the lines below replace some of them; assigning them later
  // would undo those replacements.
  effects = RealManagerEffects();
  effects.clock.now = [] { return Time{1700000000, 0, 0}; };
  // The two clocks stand still at different values, so a result shows which of them was read.
  effects.clock.now_local = [] { return Time{1709659812, 0, 0}; };
  effects.get_system_info = [] { return SystemInfo{"box", "Debian GNU/Linux 12", "\"12\""}; };
  // Records the folder and reports success without moving the test process. It captures `this`, so
  // the fixture must stay in place while the effects are in use.
  effects.files.change_directory = [this](const std::string& path) -> Result<std::string> {
    changed_directories.push_back(path);
    return {path, Error()};
  };
}

OstrelManager& ManagerFixture::manager() {
  // Building on first use lets a test adjust config, effects and working_folder beforehand; later
  // calls return the same manager.
  if (!manager_) {
    manager_ = NewOstrelManager(ManagerParts{capture.log, config, nullptr, ini_generator, dc,
                                             effects, MoveSiteFile(), working_folder});
  }
  return *manager_;
}

}  // namespace pavlet
