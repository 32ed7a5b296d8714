// The install request: report an already registered legacy agent, or prepare its INI file and
// register it with the legacy data centre.
#include "common/format.h"
#include "communication/proxy_settings.h"
#include "handler/report.h"
#include "token/registration_token.h"

namespace pavlet {
namespace {

// Logs the closing line when the handler returns, whatever way it takes.
class TerminationLine {
 public:
  TerminationLine(logger::Log& log, std::string tx) : log_(log), tx_(std::move(tx)) {}
  ~TerminationLine() { log_.Info(tx_, "Terminating Ostrel Installation Utility"); }
  TerminationLine(const TerminationLine&) = delete;
  TerminationLine& operator=(const TerminationLine&) = delete;

 private:
  logger::Log& log_;
  std::string tx_;
};

}  // namespace

protocol::HandlerResult installOstrelHandler(const HandlerParts& parts,
                                             protocol::Request& request) {
  logger::Log& log = *parts.log;
  OstrelManager& mgr = *parts.mgr;
  const std::string tx = TransactionOf(request);
  const std::string token = request.Headers.GetKeyValue("Orvanta-Platform-Registration-Token");
  const std::string endpoint = request.Headers.GetKeyValue("Private-Endpoint");

  auto proxy = ReadProxySettingsFromRequest(request);
  if (!proxy.ok()) return ReportFailure(parts, tx, kActionInstall, proxy.err.Text());

  log.Info(tx, "Ostrel Installation process started");
  TerminationLine closing(log, tx);

  auto decrypted = DecryptRegistrationToken(token, parts.cfg->RegistrationTokenKeyFile);
  Error asserted = mgr.AssertLegacyConfigFile();
  if (decrypted.err && asserted) {
    return ReportFailure(parts, tx, kActionInstall,
                         Sprintf("Failed to decrypt registration Token with err: %v and failed to "
                                 "assert legacy config file: %v",
                                 decrypted.err, asserted));
  }

  auto found = mgr.CheckPrerequisitesToInstallOstrel(tx);
  if (!found.ok()) {
    return ReportFailure(parts, tx, kActionInstall,
                         Sprintf("Failed to install Ostrel with err: %v", found.err));
  }
  log.Debug(tx, "#DCRegID Found: %v", found.value);
  if (found.value > 0) {
    log.Info(tx, "Ostrel already Installed nothing to do ... exiting ");
    return ReportSuccess(parts, tx, kActionInstall, "Ostrel already installed",
                         std::to_string(found.value));
  }

  const std::string plain_token = decrypted.err ? std::string() : decrypted.value;
  if (Error err = mgr.InstallOstrel(tx, plain_token, endpoint, proxy.value.get())) {
    return ReportFailure(parts, tx, kActionInstall,
                         Sprintf("Failed to install Ostrel with err: %v", err));
  }

  log.Info(tx, "Ostrel Installed. Checking for DCRegId...");
  auto after = mgr.CheckPrerequisitesToInstallOstrel(tx);
  std::uint64_t reg_id = after.value;
  if (!after.ok()) {
    log.Debug(tx, "Unable to read DCRegId after installation. Error: %v", after.err);
    reg_id = 0;
  }
  if (reg_id > 0) {
    return ReportSuccess(parts, tx, kActionInstall, "Ostrel installed successfully",
                         std::to_string(reg_id));
  }
  return {createStatusResponse(log, tx,
                               MakeNotification(kActionInstall, kStatusFailure,
                                                "Ostrel installed but DCRegId not found")),
          Error()};
}

}  // namespace pavlet
