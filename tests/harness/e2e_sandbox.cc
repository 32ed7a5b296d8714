/*
 * Builds the folders, configuration and request for a run of the plug-in, and the exact texts its
 * results are compared with. A test makes a Sandbox, passes the output of Config and HttpRequest
 * to Run, and compares the response, once NormaliseTimestamp has fixed its one varying value, with
 * NotificationResponse. The remaining helpers write input files and read back what a run left on
 * disk. The temporary folder is new for each Sandbox, but the regeneration record and the
 * last-task record lie at fixed paths outside it and outlast it.
 */
#include "harness/e2e_sandbox.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "common/json.h"
#include "fakes/base64_encode.h"
#include "handler/last_task.h"
#include "legacy/regenerate_record.h"

namespace pavlet {
namespace {

// `text` as a JSON string the way the plug-in's writer puts it: the usual escapes, and the three
// HTML-significant characters as unicode escapes.
std::string JsonText(const std::string& text) {
  std::string plain = Json(text).dump();
  std::string out;
  for (char c : plain) {
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Sandbox::Sandbox() {
  for (const char* folder : {"korvane/temp", "korvane/tmp", "ostrel", "plugin", "standin"}) {
    std::filesystem::create_directories(dir.Path(folder));
  }
  // The state folder is the machine's: a regeneration an earlier sandbox left under way must not
  // steer this one's.
  std::error_code ignored;
  // A missing file is no error here, and the error_code overload keeps other failures from
  // throwing.
  std::filesystem::remove(RegenerationFilePath(), ignored);
}

// The arguments fill only the two web post keys without a suffix. The PROD keys keep fixed
// addresses under .invalid, a reserved domain that never resolves, so a post sent there by mistake
// fails. The folders come from dir, so the text is valid only for this Sandbox.
std::string Sandbox::Config(const std::string& primary, const std::string& secondary) const {
  Json config = {
      {"pluginPath",
       {{"installOstrel", kInstallRoute},
        {"uninstallOstrel", kUninstallRoute},
        {"regenerateregid", "/pavlet/regenerateregid"},
        {"forceregenerateregid", "/pavlet/forceregenerateregid"},
        {"moveAgent", kMoveRoute}}},
      {"logLevel", "DEBUG"},
      {"maxLogFileSizeInMB", 20},
      {"oldLogFileToKeep", 5},
      {"Environment", "PROD"},
      {"PrimaryWebPostURLPROD", "https://dc-primary.invalid/prod"},
      {"SecondaryWebPostURLPROD", kSecondaryWebPostPROD},
      {"UpdateURLPROD", kUpdatePROD},
      {"PrimaryWebPostURL", primary},
      {"SecondaryWebPostURL", secondary},
      {"TempLocation", "tmp"},
      {"KorvaneTempLocationLinuxDarwin", TempLocation()},
      {"OstrelInstallationDirLinux", dir.Path("ostrel")},
      {"KorvaneInstallationDirLinux", dir.Path("korvane")},
      {"OstrelUninstallLinux", "OstrelUninstall.sh"},
      {"WebClientConfig",
       {{"MaxIdleConns", 10},
        {"MaxIdleConnsPerHost", 2},
        {"IdleConnTimeoutMinute", 1},
        {"TimeoutMinute", 1},
        {"DialTimeoutSecond", 5},
        {"DialKeepAliveSecond", 30},
        {"TLSHandshakeTimeoutSecond", 10},
        {"ExpectContinueTimeoutSecond", 1}}},
      {"ValidateSSLCertificate", true},
      {"RegistrationTokenKeyFile", KeyFile()},
  };
  return config.dump(2);
}

PluginRun Sandbox::Run(const std::string& config, const std::string& request,
                       const std::string& program) const {
  return RunPlugin(dir.Path("plugin"), config, request, TempLocation(), program);
}

// Content-Length is computed here, also for an empty body (0), so callers leave it out of
// `headers`. Their lines go in unchanged between Host and Content-Length.
std::string HttpRequest(const std::string& path, const std::vector<std::string>& headers,
                        const std::string& body) {
  std::string request = "POST " + path + " HTTP/1.1\r\nHost: localhost\r\n";
  for (const auto& header : headers) request += header + "\r\n";
  return request + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The text is put together by hand because the comparison is exact: field order, the three-space
// indent and the final line feed all count. A change in the plug-in's writer or framing has to be
// repeated here.
std::string NotificationResponse(const std::string& tx, const std::string& action,
                                 const std::string& status, const std::string& description,
                                 const std::string& legacy_reg_id) {
  // Only the action reGenerateRegID has a message name of its own; moveAgent, for example, goes
  // out as agentInstallNotification. The name appears in both path headers and in the fields name
  // and type.
  const std::string name =
      action == "reGenerateRegID" ? "reGenerateRegID" : "agentInstallNotification";
  // Headers sorted by name, as the framing writes them.
  const std::string head_lines[] = {"HTTP/1.1 200 OK",
                                    "Connection: close",
                                    "Content-Type: text/json",
                                    "Orvanta-Platform-Message: true",
                                    "Orvanta-Plugin-Broker-Path: /" + name,
                                    "Orvanta-Plugin-Force-Send: true",
                                    "Orvanta-Plugin-Path: /" + name,
                                    "Orvanta-Plugin-Persist-Data: false",
                                    "X-Request-Id: " + tx,
                                    ""};
  // The empty last entry of head_lines becomes the blank line that ends the headers.
  std::string response;
  for (const auto& line : head_lines) response += line + "\r\n";
  response += "{\n";
  response += "   \"createdBy\": \"/agent/plugin/pavlet-plugin\",\n";
  response += "   \"name\": \"" + name + "\",\n";
  response += "   \"type\": \"" + name + "\",\n";
  response += "   \"ProductName\": \"OstrelLegacyAgent\",\n";
  response += "   \"action\": " + JsonText(action) + ",\n";
  response += "   \"actionStatus\": " + JsonText(status) + ",\n";
  response += "   \"statusDescription\": " + JsonText(description) + ",\n";
  // Without an id the whole line is left out, rather than written with an empty value.
  if (!legacy_reg_id.empty()) response += "   \"LegacyRegID\": " + JsonText(legacy_reg_id) + ",\n";
  response += "   \"agentTimestampUTC\": \"TIMESTAMP\",\n";
  // This time is a constant, so it is compared as it stands and NormaliseTimestamp leaves it
  // alone.
  response += "   \"dcTimestampUTC\": \"0001-01-01T00:00:00Z\"\n";
  response += "}\n";
  return response;
}

std::string NormaliseTimestamp(const std::string& response) {
  // Accepts up to nine fraction digits and only the ending Z: 05.123Z matches, while 05+00:00 or a
  // bare point before the Z does not. The spacing after the colon must match too.
  static const std::regex kStamp(
      R"("agentTimestampUTC": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?Z")");
  return std::regex_replace(response, kStamp, R"("agentTimestampUTC": "TIMESTAMP")",
                            std::regex_constants::format_first_only);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Cuts "a", line feed, "b", line feed into a, b and an empty line; an empty text gives one empty
  // line. The carriage return of a CRLF line stays at its end.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

void WriteFileText(const std::string& path, const std::string& content) {
  // The stream is a temporary, closed at the end of this statement, so the content is written out
  // before the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void WritePrivateFileText(const std::string& path, const std::string& content) {
  WriteFileText(path, content);
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string MoveRecordText(bool initiated, const std::string& site) {
  // The site is inserted without escaping, so it must not contain quotes, backslashes or control
  // characters.
  return std::string("{\n   \"IsMoveSiteInitiated\": ") + (initiated ? "true" : "false") +
         ",\n   \"MoveToSite\": \"" + site + "\"\n}\n";
}

std::string TaskInput(const std::string& site) {
  // dump without an indent gives compact JSON, so the encoded text has no spaces around the colon.
  return EncodeStdBase64(Json{{"dest_site_id", site}}.dump());
}

std::vector<std::string> TempFiles(const std::string& folder) {
  std::vector<std::string> found;
  if (!std::filesystem::exists(folder)) return found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    // Matches .tmp- anywhere in the name and looks only at direct entries, not into subfolders.
    if (name.find(".tmp-") != std::string::npos) found.push_back(name);
  }
  return found;
}

std::string LastTaskSummary() {
  std::ifstream in(LastTaskPath());
  if (!in) return "";
  // With exceptions turned off, broken JSON gives a discarded value. That is not an object, so it
  // is reported below as "not a record", distinct from the empty result for a missing file.
  const Json record = Json::parse(in, nullptr, false);
  if (!record.is_object()) return "not a record";
  // An absent field becomes an empty part, so there are always three separators: a record with
  // only a route x gives x|||.
  return record.value("route", "") + "|" + record.value("actionStatus", "") + "|" +
         record.value("legacyRegID", "") + "|" + record.value("transactionId", "");
}

}  // namespace pavlet
