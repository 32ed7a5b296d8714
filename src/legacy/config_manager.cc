/*
 * Gathers the values of a legacy configuration file in a fixed sequence: partner details fetched
 * with the token, then the proxy if there is one, then the URLs. The values are rendered for the
 * agent type and only then written to disk. Each step that can fail returns at once with its own
 * prefix before the cause.
 */
#include "legacy/config_manager.h"

#include <utility>

#include "common/files.h"
#include "common/format.h"
#include "legacy/credentials.h"
#include "legacy/legacy_config.h"
#include "logger/logger.h"

namespace pavlet {
namespace {

constexpr char kLegacyFileName[] = "OstrelMobile.ini";

class ConfigManagerImpl : public ConfigManager {
 public:
  ConfigManagerImpl(std::shared_ptr<logger::Log> log, std::shared_ptr<const PluginConfig> config,
                    std::shared_ptr<Token> token)
      : log_(std::move(log)), config_(std::move(config)), token_(std::move(token)) {}

  Error CreateLegacyConfigFile(const std::string& transaction_id, const std::string& agent_type,
                               const std::string& token, const ProxySetting* proxy,
                               const std::string& directory) override {
    // Fetched first, through the same proxy with its real credentials, since nothing can be filled
    // in without the partner details.
    auto partner = token_->GetPartnerDetails(*config_, token, transaction_id, proxy);
    if (!partner.ok()) {
      return Errorf("Error in getting partner details from token GET api : %v", partner.err);
    }
    legacy::Config values;
    values.UpdateControllerInfo(partner.value);
    // With no proxy, the proxy values stay as a new legacy::Config has them.
    if (proxy != nullptr) {
      // Only the file gets the encoded credentials; the caller's record still serves requests
      // through the proxy.
      ProxySetting encoded = legacy::EncodedProxyFields(*proxy);
      values.UpdateProxySettings(&encoded);
    }
    values.UpdateUrls(*config_);
    // The whole text is built in memory, so a failure up to here leaves an existing file
    // untouched.
    auto text = values.Render(agent_type);
    if (!text.ok()) return Errorf("Error parsing legagcy config , err : %v", text.err);
    std::string path = JoinPath(directory, kLegacyFileName);
    if (Error err = ReplaceFileAtomically(path, text.value, 0644)) {
      return Errorf("Error creating %s , err : %v", path, err);
    }
    return Error();
  }

 private:
  std::shared_ptr<logger::Log> log_;
  std::shared_ptr<const PluginConfig> config_;
  std::shared_ptr<Token> token_;
};

}  // namespace

// The manager shares ownership of all three parts, so they live at least as long as it does.
std::shared_ptr<ConfigManager> NewConfigManager(std::shared_ptr<logger::Log> log,
                                                std::shared_ptr<const PluginConfig> config,
                                                std::shared_ptr<Token> token) {
  return std::make_shared<ConfigManagerImpl>(std::move(log), std::move(config), std::move(token));
}

}  // namespace pavlet
