// A legacy agent manager that does nothing and succeeds: handler tests derive from it and
// override only the operations their case is about.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ostrelmanager/manager.h"

namespace pavlet {

class StubManager : public OstrelManager {
 public:
  Error EnsureWorkingCopyAndBackup() override { return Error(); }
  Result<std::uint64_t> CurrentDCRegID(const std::string&) override { return {}; }
  Result<std::string> GenerateRegIDWithWebPost(const std::string&, const std::string&,
                                               const ProxySetting*) override {
    return {};
  }
  Error InstallOstrel(const std::string&, const std::string&, const std::string&,
                      const ProxySetting*) override {
    return Error();
  }
  Error UninstallOstrel(const std::string&, const ProxySetting*) override { return Error(); }
  Error MoveAgentToSite(const std::string&, const std::string&, const std::string&,
                        const ProxySetting*) override {
    return Error();
  }
  std::shared_ptr<MoveSiteConfig> LoadMoveSite() override { return nullptr; }
  Error RegenerateRegID(const std::string&, const std::string&, const ProxySetting*) override {
    return Error();
  }
};

}  // namespace pavlet
