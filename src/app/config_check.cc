/*
 * Reads a configuration file and turns what it finds into "error: " and "warning: " lines.
 * RunConfigCheck sets the process's logger to discard, calls CheckConfigFile, prints the lines and
 * takes the exit status from their prefixes. CheckConfigFile reads the file once and hands the
 * same configuration and one Report to the checks in a fixed order, which is the order of the
 * lines. Several checks also look at the file system, so the result depends on the machine as well
 * as on the file.
 */
#include "app/config_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "common/files.h"
#include "common/format.h"
#include "common/module.h"
#include "common/strings.h"
#include "common/trust.h"
#include "config/config.h"
#include "env/real_env.h"
#include "handler/route_handlers.h"
#include "legacy/legacy_paths.h"
#include "legacy/services.h"
#include "logger/logger.h"
#include "outbound/http_client.h"
#include "outbound/token_service_url.h"
#include "outbound/transport.h"
#include "outbound/url.h"
#include "protocol/pattern.h"
#include "protocol/router.h"
#include "token/registration_token.h"

namespace pavlet::app {
namespace {

// Collects the findings in the order they are made. The prefixes are more than wording:
// RunConfigCheck looks for "error: " at the start of a line, so a change to it has to be made in
// both places.
class Report {
 public:
  template <typename... A>
  void Error(std::string_view format, const A&... args) {
    lines_.push_back("error: " + Sprintf(format, args...));
  }
  template <typename... A>
  void Warning(std::string_view format, const A&... args) {
    lines_.push_back("warning: " + Sprintf(format, args...));
  }
  // Can be called only on a report that is given up, hence the std::move at the calls.
  std::vector<std::string> Lines() && { return lines_; }

 private:
  std::vector<std::string> lines_;
};

void CheckRoutes(const PluginConfig& config, Report& report) {
  const std::size_t count = std::size(kRouteTable);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view key = kRouteTable[i].key;
    const std::string path = PathOf(config, kRouteTable[i]);
    // Tested before the template, so that a missing path gets its own message; each route yields
    // at most one finding.
    if (path.empty()) {
      report.Error("pluginPath.%s is missing: no request reaches that route", key);
      continue;
    }
    if (!protocol::Router::CanMatch(path)) {
      report.Error("pluginPath.%s \"%s\" is not a valid path template", key, path);
      continue;
    }
    // Routes are registered in table order: on a shared path the earlier one is served.
    for (std::size_t j = 0; j < i; ++j) {
      // If routes 0, 1 and 2 share one path, 1 and 2 are each reported once and both name route 0.
      // The break ends the search at the earliest match, which is the route that gets the
      // requests.
      if (PathOf(config, kRouteTable[j]) == path) {
        report.Error(
            "pluginPath.%s \"%s\" is also the path of pluginPath.%s, which takes its "
            "requests",
            key, path, kRouteTable[j].key);
        break;
      }
    }
  }
}

// The scheme of an URL that outbound requests can take ("http" or "https"), else empty. The
// value is never shown: it may carry credentials.
std::string HttpScheme(const std::string& key, const std::string& value) {
  auto url = webclient::ParseRequestURL(value, key);
  // A text can parse and still name no host to send to, so it is treated like one that does not
  // parse.
  if (!url.ok() || url.value().host.empty()) return {};
  const std::string& scheme = url.value().scheme;
  return scheme == "http" || scheme == "https" ? scheme : std::string();
}

void CheckURLs(const PluginConfig& config, Report& report) {
  // Holds pointers to the settings, so no URL is copied; `config` outlives the table.
  const std::pair<const char*, const std::string*> urls[] = {
      {"PrimaryWebPostURL", &config.PrimaryWebPostURL},
      {"SecondaryWebPostURL", &config.SecondaryWebPostURL},
      {"ProdURL", &config.ProdURL},
      {"IntURL", &config.IntURL},
      {"QaURL", &config.QaURL}};
  for (const auto& [key, value] : urls) {
    // An unset URL is no error; whether the agent service URLs are set is looked at in
    // CheckAgentServiceURLs.
    if (value->empty()) continue;
    const std::string scheme = HttpScheme(key, *value);
    // The empty scheme stands for an unparsable URL, a missing host or another scheme, and the
    // message names the key alone, because the value may carry credentials.
    if (scheme.empty()) report.Error("%s is not an http or https URL", key);
    if (scheme == "http") {
      report.Warning(
          "%s is a plain http URL: what is sent to it can be read and changed on the way", key);
    }
  }
}

void CheckAgentServiceURLs(const PluginConfig& config, Report& report) {
  if (AgentServiceURLsConfigured(config)) return;
  report.Warning(
      "ProdURL, IntURL and QaURL are not set: an install sends the registration token to "
      "whatever agent service URL its request names");
}

void CheckKeyFile(const PluginConfig& config, Report& report) {
  const std::string key_file = config.TokenKeyFile();
  // Affects the wording only: the path comes from TokenKeyFile() whether or not the setting is
  // given.
  const char* source = config.RegistrationTokenKeyFile.empty()
                           ? "RegistrationTokenKeyFile is not set: the default key file"
                           : "RegistrationTokenKeyFile";
  // A machine being set up may get its key after its configuration.
  struct stat info{};
  // lstat does not follow links, so a link whose target is missing counts as existing and goes on
  // to the full check. So does a failure other than ENOENT, such as a folder that may not be
  // searched; only a plainly absent file is a mere warning.
  if (lstat(key_file.c_str(), &info) != 0 && errno == ENOENT) {
    report.Warning("%s \"%s\" does not exist yet: installs from a registration token will fail",
                   source, key_file);
    return;
  }
  // The error goes in as an argument, not as the format, so a percent sign in its text is not read
  // as a directive.
  if (Error err = CheckRegistrationTokenKey(*NewRealEnv(), key_file)) report.Error("%s", err);
}

bool IsFolder(const std::string& path) {
  struct stat info{};
  // stat follows links, so a link to a folder passes; a failure of any kind counts as no folder.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Returns whether the folder is there.
bool CheckFolder(const char* key, const std::string& path, Report& report) {
  if (path.empty()) {
    report.Warning("%s is not set", key);
    return false;
  }
  if (!IsFolder(path)) {
    report.Warning("%s \"%s\" is not an existing folder", key, path);
    return false;
  }
  return true;
}

void CheckFolders(const PluginConfig& config, Report& report) {
  // The result is not needed, as no later check here builds on the temporary location.
  CheckFolder("KorvaneTempLocationLinuxDarwin", config.KorvaneTempLocationLinuxDarwin, report);
  const std::string& installation = config.KorvaneInstallationDirLinux;
  // Stops here because the restore folder is expected inside this one, and a second warning would
  // only repeat the first.
  if (!CheckFolder("KorvaneInstallationDirLinux", installation, report)) return;
  // An INI file is restored from its backup into this folder.
  if (!config.TempLocation.empty()) {
    // Tests the folder that LegacyPathsOf derives, not TempLocation as written, so the check looks
    // at the same path record as the legacy code.
    if (!IsFolder(LegacyPathsOf(config).restore_folder)) {
      report.Warning(
          "TempLocation \"%s\" is not an existing folder inside "
          "KorvaneInstallationDirLinux",
          config.TempLocation);
    }
  }
}

// What the plug-in would run, load or write as root and another user could have changed. Paths
// that do not exist are the other checks' business.
void CheckTrust(const PluginConfig& config, Report& report) {
  const std::string& legacy = config.OstrelInstallationDirLinux;
  std::vector<std::string> paths = {config.KorvaneTempLocationLinuxDarwin,
                                    config.KorvaneInstallationDirLinux, legacy,
                                    JoinPath(ProgramFolder(), webclient::kTransportModuleName),
                                    JoinPath(ProgramFolder(), protocol::kPatternModuleName)};
  if (!legacy.empty()) {
    const LegacyPaths legacy_paths = LegacyPathsOf(config);
    paths.push_back(legacy_paths.help_desk_tool);
    if (!config.OstrelUninstallLinux.empty()) paths.push_back(legacy_paths.uninstall_script);
  }
  for (const std::string& path : paths) {
    // Unset settings leave empty entries in the list, and those name nothing to check.
    if (path.empty()) continue;
    Error err = CheckTrustedPath(path);
    // Other errors from CheckTrustedPath are dropped without a line, so a path that could not be
    // examined does not turn the status into a failure here.
    if (IsUnsafePath(err)) report.Error("%s", err);
  }
}

// The growing-delay retry makes count + 1 attempts: below 0 it makes none.
void CheckRetryCounts(const PluginConfig& config, Report& report) {
  const std::tuple<const char*, std::int64_t, const char*> counts[] = {
      {"QEXHelpDeskRetryCount", config.QEXHelpDeskRetryCount, "the help-desk tool is never run"},
      {"LegacyServicesRegisterRetryCount", config.LegacyServicesRegisterRetryCount,
       "the legacy units are never started"}};
  for (const auto& [key, count, effect] : counts) {
    // Zero is accepted, since it still gives one attempt; -1 gives none.
    if (count < 0) report.Warning("%s is negative (%d): %s", key, count, effect);
  }
}

// Unset limits fall back to what keeps the task lock from being held for good, not to the
// limits an operator would choose.
void CheckTimeLimits(const PluginConfig& config, Report& report) {
  // The section may be absent, so it is tested before it is dereferenced. An absent section and a
  // limit of zero or less lead to the same warning.
  if (!config.WebClientConfig || config.WebClientConfig->TimeoutMinute <= 0) {
    // The ceiling is held in milliseconds and divided by 1000 for the message, while the stall
    // limit is in seconds already.
    report.Warning(
        "WebClientConfig.TimeoutMinute is not set: an outbound request ends after %d s, or when "
        "no byte moved for %d s",
        webclient::kExchangeCeilingMs / 1000, webclient::kStallLimitSeconds);
  }
  if (config.CommandTimeoutInSeconds <= 0) {
    report.Warning(
        "CommandTimeoutInSeconds is not set: a program the plug-in runs is stopped after %d s",
        kDefaultCommandTimeoutSeconds);
  }
}

}  // namespace

std::vector<std::string> CheckConfigFile(logger::Log& log, const std::string& path) {
  Report report;
  auto read = ReadConfigFromJSON(log, path, kRouteKeys);
  // Without a parsed configuration there is nothing for the checks to work on, so this error is
  // the only line.
  if (!read.ok()) {
    report.Error("reading the configuration file (%s) failed: %s", path, read.err());
    return std::move(report).Lines();
  }
  // Refers into `read`, which therefore has to live until the last check is done.
  const PluginConfig& config = *read.value();
  // The checks do not stop one another: an error in one still lets the next run, so the operator
  // sees their findings together.
  CheckRoutes(config, report);
  CheckURLs(config, report);
  CheckAgentServiceURLs(config, report);
  CheckKeyFile(config, report);
  CheckFolders(config, report);
  CheckTrust(config, report);
  CheckRetryCounts(config, report);
  CheckTimeLimits(config, report);
  if (!config.ValidateSSLCertificate) {
    report.Warning("ValidateSSLCertificate is false: server certificates are not verified");
  }
  return std::move(report).Lines();
}

int RunConfigCheck(const std::string& path, std::ostream& out) {
  // Reading the configuration logs; the check leaves no log file behind.
  // The process's logger, made or re-configured to discard, so that nothing the check calls
  // writes a log file.
  auto log = logger::Update(logger::Config{.destination = logger::DiscardDestination()});
  // Without the discarding logger nothing is checked, since the reading could then write to a log
  // file. The status is 1, the same as for an error in the configuration; the printed line tells
  // them apart.
  if (!log.ok()) {
    out << "error: " << log.err().Text() << '\n';
    return 1;
  }
  int status = 0;
  for (const std::string& line : CheckConfigFile(*log.value(), path)) {
    // The status is only ever raised, so a warning after an error cannot reset it, and warnings
    // alone leave it at 0.
    if (line.starts_with("error: ")) status = 1;
    out << line << '\n';
  }
  // Pushes the lines out before the status is returned, so they do not depend on how the caller
  // ends the process.
  out.flush();
  return status;
}

}  // namespace pavlet::app
