/*
 * Turns the plug-in's JSON configuration file into a PluginConfig, and provides the parse, decode
 * and log steps for other record files. ReadConfigFromJSON starts from a record with defaults,
 * reads the file through the trust checks and hands the text to DecodeRecordFile, which parses it
 * and calls back into DecodePluginConfig. Decoding has two phases: the Add functions bind JSON
 * keys to members by reference, then a single Decode call fills them. Whatever is bound must
 * therefore stay alive and in place until Decode returns.
 */
#include "config/config.h"

#include <span>
#include <vector>

#include "common/format.h"
#include "common/json_decode.h"
#include "common/trust.h"
#include "logger/logger.h"

namespace pavlet {
namespace {

constexpr char kTransaction[] = "pavlet-plugin";

// Keys that the configuration file may carry but nothing reads: their types are still checked,
// the values are dropped.
struct Discarded {
  // One member for each kind of value. Many keys share it and overwrite each other, so what it
  // holds afterwards means nothing.
  std::string text;
  bool flag = false;
  std::int64_t number = 0;
  std::vector<std::string> list;
};

// Only binds the keys; the type checks happen when the caller runs Decode, so sink must live until
// then.
void DiscardUnreadKeys(ObjectDecoder& decoder, Discarded& sink) {
  for (const char* key :
       {"OstrelInstallationDirDarwin", "OstrelUninstallDarwin", "OstrelUninstallWindows",
        "OstrelUninstallWindowsXML", "OstrelSetup32LinuxURL", "OstrelSetup64LinuxURL",
        "OstrelSetupDarwinURL", "OstrelSetupDir", "DownloadedKWEL", "DownloadedRUVO",
        "OstrelSetupKWELURL", "OstrelSetupRUVOURL", "OstrelSetupKWELMD5URL",
        "OstrelSetupRUVOMD5URL"}) {
    decoder.Text(key, sink.text);
  }
  for (const char* key : {"UninstallOstrel", "DeleteLegacySetup", "IsUninstalled"}) {
    decoder.Bool(key, sink.flag);
  }
  for (const char* key :
       {"MoveVEMRAODBKPFilesFolders", "VCRedistributables", "LegacyServices",
        "LegacyDesktopServices", "LegacyServerServices", "LegacyProcesses",
        "LegacyDesktopProcesses", "LegacyServerProcesses", "LegacyDLLS", "LegacyServicesToRegister",
        "LegacyDesktopServicesToRegister", "LegacyServerServicesToRegister", "LegacyExecuatbles",
        "LegacyDesktopExecuatbles", "LegacyServerExecuatbles"}) {
    decoder.Texts(key, sink.list);
  }
  for (const char* key :
       {"LegacySetupDnldRetryCount", "LegacySetupDnldRetryDelayInSeconds", "DeleteFileRetryCount",
        "DeleteFileRetryDelayInSeconds", "StartProcessSleepInSeconds"}) {
    decoder.Int(key, sink.number);
  }
}

// Writes straight into the caller's object. The callback for the nested proxy object holds a
// reference to client, which is valid because Decode runs within the same expression.
Error DecodeClientConfig(const Json& value, ClientConfig& client) {
  return ObjectDecoder("ClientConfig")
      .Int("MaxIdleConns", client.MaxIdleConns)
      .Int("MaxIdleConnsPerHost", client.MaxIdleConnsPerHost)
      .Int("IdleConnTimeoutMinute", client.IdleConnTimeoutMinute)
      .Int("TimeoutMinute", client.TimeoutMinute)
      .Int("DialTimeoutSecond", client.DialTimeoutSecond)
      .Int("DialKeepAliveSecond", client.DialKeepAliveSecond)
      .Int("TLSHandshakeTimeoutSecond", client.TLSHandshakeTimeoutSecond)
      .Int("ExpectContinueTimeoutSecond", client.ExpectContinueTimeoutSecond)
      .Bool("UseIEProxy", client.UseIEProxy)
      .Custom("ProxySetting",
              [&client](const Json& v) { return DecodeProxySetting(v, client.ProxySetting); })
      .Bool("ValidateSSLCertificate", client.ValidateSSLCertificate)
      .Decode(value);
}

// An object fills the web client settings (creating them when absent); null removes them.
Error DecodeWebClientConfig(const Json& value, std::optional<ClientConfig>& target) {
  // With the settings removed, CommunicationImpl falls back to a default ClientConfig.
  if (value.is_null()) {
    target.reset();
    return Error();
  }
  // A string, number, boolean or array ends here, with an error that names the field and the type
  // found.
  if (!value.is_object()) {
    return Errorf("json: cannot unmarshal %s into field PluginConfig.WebClientConfig of type %s",
                  JSONTypeName(value), "ClientConfig");
  }
  // Settings that already exist are not replaced by fresh ones; the decoder writes into them.
  if (!target) target.emplace();
  return DecodeClientConfig(value, *target);
}

// Looking up paths[key] creates the entry, so each route key has one afterwards even if the JSON
// does not mention it. The decoder holds references to these entries while later keys are still
// being added, so PluginPaths must be a container whose elements stay put on insertion, as those
// of std::map do.
Error DecodePluginPath(const Json& value, std::span<const std::string_view> route_keys,
                       PluginPaths& paths) {
  ObjectDecoder decoder("PluginPath");
  for (std::string_view key : route_keys) decoder.Text(key, paths[std::string(key)]);
  return decoder.Decode(value);
}

// The callback copies the span but not the keys it points to, so the caller's array must last
// until Decode has run.
void AddRouteAndLogKeys(ObjectDecoder& decoder, std::span<const std::string_view> route_keys,
                        PluginConfig& c) {
  decoder
      .Custom(
          "pluginPath",
          [&c, route_keys](const Json& v) { return DecodePluginPath(v, route_keys, c.PluginPath); })
      .Custom("logLevel",
              [&c](const Json& v) {
                // No value of logLevel makes the configuration fail: the conversion picks a level
                // and the callback reports success.
                c.LogLevel = logger::LogLevelFromJSON(v);
                return Error();
              })
      .Int("maxLogFileSizeInMB", c.MaxLogFileSizeInMB)
      .Int("oldLogFileToKeep", c.OldLogFileToKeep);
}

// Binds the addresses of every environment side by side; choosing among them by Environment is not
// done here.
void AddServiceKeys(ObjectDecoder& decoder, PluginConfig& c) {
  decoder.Text("Environment", c.Environment)
      .Text("ProdURL", c.ProdURL)
      .Text("IntURL", c.IntURL)
      .Text("QaURL", c.QaURL)
      .Text("PrimaryWebPostURLINT", c.PrimaryWebPostURLINT)
      .Text("SecondaryWebPostURLINT", c.SecondaryWebPostURLINT)
      .Text("UpdateURLINT", c.UpdateURLINT)
      .Text("PrimaryWebPostURLQA", c.PrimaryWebPostURLQA)
      .Text("SecondaryWebPostURLQA", c.SecondaryWebPostURLQA)
      .Text("UpdateURLQA", c.UpdateURLQA)
      .Text("PrimaryWebPostURLPROD", c.PrimaryWebPostURLPROD)
      .Text("SecondaryWebPostURLPROD", c.SecondaryWebPostURLPROD)
      .Text("UpdateURLPROD", c.UpdateURLPROD)
      .Text("PrimaryWebPostURL", c.PrimaryWebPostURL)
      .Text("SecondaryWebPostURL", c.SecondaryWebPostURL);
}

// These values are kept in the record, unlike related keys such as OstrelUninstallDarwin, which
// DiscardUnreadKeys takes in and drops.
void AddLegacyAgentKeys(ObjectDecoder& decoder, PluginConfig& c) {
  decoder.Text("TempLocation", c.TempLocation)
      .Text("KorvaneTempLocationLinuxDarwin", c.KorvaneTempLocationLinuxDarwin)
      .Text("OstrelInstallationDirLinux", c.OstrelInstallationDirLinux)
      .Text("KorvaneInstallationDirLinux", c.KorvaneInstallationDirLinux)
      .Text("OstrelUninstallLinux", c.OstrelUninstallLinux)
      .Int("StopProcessSleepInSeconds", c.StopProcessSleepInSeconds)
      .Int("QEXHelpDeskSleepInSeconds", c.QEXHelpDeskSleepInSeconds)
      .Int("QEXHelpDeskRetryCount", c.QEXHelpDeskRetryCount)
      .Int("QEXHelpDeskRetryDelayInSeconds", c.QEXHelpDeskRetryDelayInSeconds)
      .Int("LegacyServicesRegisterRetryCount", c.LegacyServicesRegisterRetryCount)
      .Int("LegacyServicesRegisterRetryDelayInSeconds",
           c.LegacyServicesRegisterRetryDelayInSeconds);
}

// An error can leave config partly filled, so a caller must not go on using it after a failure.
Error DecodePluginConfig(const Json& value, std::span<const std::string_view> route_keys,
                         PluginConfig& config) {
  ObjectDecoder decoder("PluginConfig");
  AddRouteAndLogKeys(decoder, route_keys, config);
  AddServiceKeys(decoder, config);
  AddLegacyAgentKeys(decoder, config);
  decoder
      .Custom("WebClientConfig",
              [&config](const Json& v) { return DecodeWebClientConfig(v, config.WebClientConfig); })
      .Bool("ValidateSSLCertificate", config.ValidateSSLCertificate)
      .Text("RegistrationTokenKeyFile", config.RegistrationTokenKeyFile)
      .Int("TaskLockWaitInSeconds", config.TaskLockWaitInSeconds)
      .Int("CommandTimeoutInSeconds", config.CommandTimeoutInSeconds);
  // Declared at this level and not in a narrower block because Decode below still writes into it.
  Discarded discarded;
  DiscardUnreadKeys(decoder, discarded);
  return decoder.Decode(value);
}

// The configuration names the programs the plug-in runs as root: only a file nobody else could
// have changed is read.
Result<std::string> ReadTrustedConfig(const std::string& path) {
  // Shared access lets other users read the file; only their being able to change it is refused.
  return ReadTrustedFile(path, FileAccess::kShared, kMaxConfigFileBytes);
}

// Sets the level before decoding, so that Info applies when the file gives no logLevel.
PluginConfig FreshPluginConfig() {
  PluginConfig config;
  config.LogLevel = logger::InfoLevel();
  return config;
}

}  // namespace

// Joins text only: the name "x.ini" gives kStateFolder followed by "/x.ini". Nothing is opened or
// checked here.
std::string StateFilePath(std::string_view name) {
  std::string path(kStateFolder);
  path += '/';
  path += name;
  return path;
}

// Takes the outcome of a read that has already taken place, so a failure to read, to parse or to
// decode ends in the same log entry and return value. The "Looking for" line is therefore written
// after the read, and decode is not called unless the text was parsed.
Error DecodeRecordFile(logger::Log& log, const std::string& path,
                       const Result<std::string>& content,
                       const std::function<Error(const Json&)>& decode) {
  log.Debug(kTransaction, "Looking for JSON config file (%s)", path);
  Error err = content.err();
  if (!err) {
    auto json = ParseFirstJSONValue(content.value());
    // The parsed value is gone after this block, so decode must copy what it wants to keep.
    err = json.ok() ? decode(json.value()) : json.err();
  }
  // The error is logged here as well as returned, so a caller need not log it again.
  if (err) {
    log.Error(kTransaction, "Unable-To-Parse-Data",
              "Reading configuration from JSON (%s) failed:"
              " %s\n",
              path, err);
    return err;
  }
  log.Debug(kTransaction, "Configuration has been read from JSON (%s) successfully\n", path);
  return Error();
}

Result<std::shared_ptr<PluginConfig>> ReadConfigFromJSON(
    logger::Log& log, const std::string& path, std::span<const std::string_view> route_keys) {
  // A failed read leaves no half-filled record behind.
  auto config = std::make_shared<PluginConfig>(FreshPluginConfig());
  // The callback fills the record through a reference, and the record is handed out only after the
  // whole decoding has succeeded. On an error the only pointer to it goes away with this call.
  if (Error err = DecodeRecordFile(log, path, ReadTrustedConfig(path), [&](const Json& json) {
        return DecodePluginConfig(json, route_keys, *config);
      })) {
    return err;
  }
  return config;
}

}  // namespace pavlet
