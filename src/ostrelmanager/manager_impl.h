// The manager's implementation, split by concern over install.cc, register_webpost.cc,
// uninstall.cc, regenerate.cc and services.cc.
#pragma once

#include <string>

#include "ostrelmanager/manager.h"

namespace pavlet {

class OstrelManagerImpl final : public OstrelManager {
 public:
  explicit OstrelManagerImpl(ManagerParts parts) : parts_(std::move(parts)) {}

  Error EnsureWorkingCopyAndBackup() override;
  Result<std::uint64_t> CurrentDCRegID(const std::string& tx) override;
  Result<std::string> GenerateRegIDWithWebPost(const std::string& tx, const std::string& identity,
                                               const ProxySetting* proxy) override;
  Error InstallOstrel(const std::string& tx, const std::string& token, const std::string& identity,
                      const ProxySetting* proxy) override;
  Error UninstallOstrel(const std::string& tx, const ProxySetting* proxy) override;

  Error MoveAgentToSite(const std::string& tx, const std::string& identity, const std::string& site,
                        const ProxySetting* proxy) override;
  std::shared_ptr<MoveSiteConfig> LoadMoveSite() override;

  Error RegenerateRegID(const std::string& tx, const std::string& identity,
                        const ProxySetting* proxy) override;

 private:
  // Installation path.
  Error RestoreLegacyConfigFileFromBackup(const std::string& tx);
  Error GenerateLegacyConfigFile(const std::string& tx, const std::string& agent_type,
                                 const std::string& token, const ProxySetting* proxy);
  Error StoreRegID(const std::string& tx, const std::string& reg_id);

  // Registration web post.
  Result<std::string> CallGenerateRegIDWebPost(const std::string& tx, const std::string& member,
                                               const std::string& site,
                                               const std::string& agent_type,
                                               const std::string& guid, const ProxySetting* proxy);
  Result<std::string> CreateWebPostLinuxRegisterBody(const std::string& member,
                                                     const std::string& site,
                                                     const std::string& agent_type,
                                                     const std::string& guid);

  // Uninstall.
  void UpdateShellFile(const std::string& tx, const std::string& script);
  Error DeleteRegIDWithWebPost(const std::string& tx, const ProxySetting* proxy);
  Error CallDeleteRegIDWebPost(const std::string& tx, const std::string& reg_id,
                               const ProxySetting* proxy);
  Result<std::string> CreateWebPostAgentUninstallPIDBody(const std::string& reg_id);

  // Move to another site.
  Error RunMove(const std::string& tx, const std::string& identity, const std::string& site,
                const ProxySetting* proxy);
  void UpdateMoveStatusFile(const std::string& tx, const std::string& site, bool initiated);
  void PrepareBackupForMove();
  Error ClearMoveAfterFault(const std::string& tx, const std::string& fault);

  // Registration ID regeneration and the legacy units.
  Error RegenerateRegIDWithWebpost(const std::string& tx, const std::string& identity,
                                   const ProxySetting* proxy);
  Error RegenerateRegIDWithLegacyServices(const std::string& tx, const std::string& identity);
  Error UpdateLegacyConfigsForMigration(const std::string& tx, const std::string& identity,
                                        const std::string& ini_path,
                                        const std::string& device_list_path);
  Error StartLegacyServices(const std::string& tx);
  Error InvokeQEXHelpDesk(const std::string& tx);

  // Posts the body that `make_body` gives to `path` (with its query) under the primary web post
  // address, then, only when no answer came back, under the secondary one. The body is made
  // once, after checking that an address is configured; a body or transport failure is logged.
  Result<std::shared_ptr<HttpResponse>> SendWebPost(
      const std::string& tx, const std::string& path,
      const std::function<Result<std::string>()>& make_body, const ProxySetting* proxy);

  std::string WorkingCopy() const;
  std::string Backup() const;
  std::string InstalledCopy() const;
  std::string UninstallScript() const;
  // The working copy when its status can be queried, else the backup, else "".
  std::string ExistingTemporaryCopy() const;

  logger::Log& log() { return *parts_.log; }
  const PluginConfig& config() const { return *parts_.config; }
  const ManagerEffects& effects() const { return parts_.effects; }

  ManagerParts parts_;
};

// The registration ID in the data centre's answer to the registration web post: a status-200
// body of three "|"-separated fields whose last is not empty.
Result<std::string> RegIDFromRegisterAnswer(const HttpResponse& answer);
// Whether the data centre took the uninstall web post: any status-200 answer.
Error CheckUninstallAnswer(const HttpResponse& answer);

// An unsigned 64-bit decimal number: digits only, no sign, no blanks.
bool ParseUint64(const std::string& text, std::uint64_t& value);

}  // namespace pavlet
