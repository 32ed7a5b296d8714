// The records of the plug-in configuration file and of the move-site file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/format.h"
#include "common/json_fwd.h"
#include "common/secret.h"
#include "logger/level.h"

namespace pavlet {

// Proxy settings of the agent, from the request header "Orvanta-Platform-Proxy-Setting".
// An empty IP means no proxy from the agent.
struct ProxySetting {
  std::string IP;
  std::int64_t Port = 0;
  std::string UserName;
  SecretString Password;
  std::string Protocol;
};

// Reads a ProxySetting from a JSON object (or null): members matched exactly, else without
// regard to case; "Port" must be a whole number and the others texts.
Error DecodeProxySetting(const Json& value, ProxySetting& proxy);

// Pool sizes and time limits of the outbound web clients; 0 leaves a setting to the library.
struct ClientLimits {
  std::int64_t MaxIdleConns = 0;
  std::int64_t MaxIdleConnsPerHost = 0;
  std::int64_t IdleConnTimeoutMinute = 0;
  std::int64_t TimeoutMinute = 0;
  std::int64_t DialTimeoutSecond = 0;
  std::int64_t DialKeepAliveSecond = 0;
  std::int64_t TLSHandshakeTimeoutSecond = 0;
  std::int64_t ExpectContinueTimeoutSecond = 0;
};

// The file's "WebClientConfig": the limits, and members read and kept for the file's sake (each
// attempt chooses its own proxy, and certificate checking follows the top-level
// ValidateSSLCertificate; see outbound/web_communication.h).
struct ClientConfig : ClientLimits {
  bool UseIEProxy = false;
  ::pavlet::ProxySetting ProxySetting;
  bool ValidateSSLCertificate = false;
};

// "%v" and "%+v" of the proxy setting; a non-empty password always shows as "*****".
void FormatValue(std::string& out, const ProxySetting& proxy, FormatSpec form);

// Path templates of the routes (key "pluginPath"), by the route keys the configuration was read
// for (the route table's); a key the file leaves out has the empty template.
using PluginPaths = std::map<std::string, std::string, std::less<>>;

// Where a deployment puts the registration token key once, beside the package, when the
// configuration names no RegistrationTokenKeyFile.
inline constexpr char kDefaultTokenKeyFile[] = "/etc/pavlet-plugin/registration-token.key";

struct PluginConfig {
  PluginPaths PluginPath;
  logger::LogLevel LogLevel;  // "logLevel"; unknown or missing means INFO
  std::int64_t MaxLogFileSizeInMB = 0;
  std::int64_t OldLogFileToKeep = 0;
  // Read and kept for the file's sake: each request's environment and agent service URL come
  // from the request (task/task.h).
  std::string Environment;
  std::string ProdURL;
  std::string IntURL;
  std::string QaURL;
  std::string PrimaryWebPostURLINT, SecondaryWebPostURLINT, UpdateURLINT;
  std::string PrimaryWebPostURLQA, SecondaryWebPostURLQA, UpdateURLQA;
  std::string PrimaryWebPostURLPROD, SecondaryWebPostURLPROD, UpdateURLPROD;
  std::string PrimaryWebPostURL;
  std::string SecondaryWebPostURL;
  std::string TempLocation;
  std::string KorvaneTempLocationLinuxDarwin;
  std::string OstrelInstallationDirLinux;
  std::string KorvaneInstallationDirLinux;
  std::string OstrelUninstallLinux;
  std::int64_t StopProcessSleepInSeconds = 0;
  std::int64_t QEXHelpDeskSleepInSeconds = 0;
  std::int64_t QEXHelpDeskRetryCount = 0;
  std::int64_t QEXHelpDeskRetryDelayInSeconds = 0;
  std::int64_t LegacyServicesRegisterRetryCount = 0;
  std::int64_t LegacyServicesRegisterRetryDelayInSeconds = 0;
  std::optional<ClientConfig> WebClientConfig;  // absent when the key is missing or null
  // Unlike the other keys, a missing key keeps this default: certificates are verified unless
  // the file says false.
  bool ValidateSSLCertificate = true;
  // File holding the 32-byte registration token key as 64 hexadecimal digits; empty (the
  // configuration the agent writes may not name it) means kDefaultTokenKeyFile.
  std::string RegistrationTokenKeyFile;
  // How long a request waits for another plug-in process to finish its task; 0 or less means
  // not at all. Unlike the keys above, a missing key keeps this default.
  std::int64_t TaskLockWaitInSeconds = 300;
  // Time limit of each program the manager runs; 0 or less means 30 minutes.
  std::int64_t CommandTimeoutInSeconds = 0;

  // The registration token key's file: RegistrationTokenKeyFile, or the default beside the
  // package when the configuration names none.
  std::string TokenKeyFile() const {
    return RegistrationTokenKeyFile.empty() ? kDefaultTokenKeyFile : RegistrationTokenKeyFile;
  }
};

}  // namespace pavlet
