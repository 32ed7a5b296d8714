// Shared fixture of the manager's tests: INI copies in a temporary folder, a scripted data
// centre, a fixed clock and fixed system information.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ostrelmanager/manager.h"
#include "support/capture_log.h"
#include "support/temp_dir.h"

namespace pavlet {

// Answers by base address; records every request.
class ScriptedCommunication final : public Communication {
 public:
  struct Sent {
    std::string method, url, body;
    const ProxySetting* proxy;
  };
  Result<std::shared_ptr<HttpResponse>> CreateAndExecuteRequest(
      std::string_view method, std::string_view url, std::string_view transaction_id,
      std::string_view body, const protocol::Headers* extra_headers, const ProxySetting* proxy,
      std::string_view shown_url) override;

  // Requests whose URL starts with `base` get `status` and `body`.
  void Answer(const std::string& base, int status, std::string body);
  // Requests whose URL starts with `base` fail with `error`.
  void Refuse(const std::string& base, std::string error);

  std::vector<Sent> sent;

 private:
  struct Reply {
    int status = 0;
    std::string body;
    std::string error;
  };
  std::map<std::string, Reply> replies_;
};

class RecordingConfigManager final : public ConfigManager {
 public:
  Error CreateLegacyConfigFile(const std::string& tx, const std::string& agent_type,
                               const std::string& token, const ProxySetting* proxy,
                               const std::string& directory) override;
  std::vector<std::string> calls;  // "agent|token|directory"
  std::string content;             // written when set
};

// An INI file of the legacy agent with the fields the manager reads.
std::string LegacyIni(const std::string& dc_reg_id, const std::string& agent_type = "RUVO");

struct ManagerFixture {
  ManagerFixture();
  OstrelManager& manager();

  std::string Working() const { return dir.Path("temp/OstrelMobile.ini"); }
  std::string Backup() const { return dir.Path("temp/OstrelMobile.ini.backup"); }
  std::string Installed() const { return dir.Path("install/OstrelMobile.ini"); }
  std::string MoveSiteFile() const { return dir.Path("move_site.json"); }

  TempDir dir;
  CaptureLog capture;
  std::shared_ptr<PluginConfig> config = std::make_shared<PluginConfig>();
  std::shared_ptr<ScriptedCommunication> dc = std::make_shared<ScriptedCommunication>();
  std::shared_ptr<RecordingConfigManager> ini_generator =
      std::make_shared<RecordingConfigManager>();
  ManagerEffects effects;
  // The process's working folder at start-up.
  Result<std::string> working_folder{dir.Path("temp"), Error()};
  std::vector<std::string> changed_directories;

 private:
  std::shared_ptr<OstrelManager> manager_;
};

}  // namespace pavlet
