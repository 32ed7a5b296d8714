/*
 * Builds the text of a generated INI file from the values in a Config. The Update methods copy in
 * partner details, proxy settings and one environment's URLs, in any order, since each writes
 * fields of its own. Render then picks the template for the agent type and has Fill put the values
 * into its slots, leaving the Config unchanged. The Update methods accept any text; line breaks
 * and control characters are refused only while filling.
 */
#include "legacy/legacy_config.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "common/format.h"
#include "common/strings.h"

namespace pavlet::legacy {
namespace {

// The two templates differ only in the agent type and in the end: KWEL stops right after the
// proxy password, RUVO adds one line feed.
constexpr std::string_view kTemplateHead = R"([CONTROLLER_INFO]
VersionNumber=20060815
MemberId={{MemberID}}
SiteId={{SiteID}}

[DCConnURL]
ControllerPSite=
ControllerPSiteUser=
ControllerPSitePwd=
ControllerSSite={{SecondaryWebPostURL}}
ControllerSSiteUser=
ControllerSSitePwd=
JobPSite=
JobPSiteUser=
JobPSitePwd=
JobSSite={{SecondaryWebPostURL}}
JobSSiteUser=
JobSSitePwd=
DataPSite=
DataPSiteUser=
DataPSitePwd=
DataSSite={{SecondaryWebPostURL}}
DataSSiteUser=
DataSSitePwd=
Exe2Fire=2
Exe1=VEMRAJobDownload.exe
Exe1TO=60
Exe1PM=
Exe2=VEMRADefaultjobExe.exe
Exe2To=60
Exe2PM=

[VEMRAFolders]
INIFolder=INI
ExecutableFolder=Executables
OutputFolder=Status
UploadFolder=PMStatus
DownloadFolder=Download

[MACHINE_INFO]
MachineName=
RegisterID=
MachineStatus=
SelectRoute=
DCRegId=
IamLive=2
AgentType=)";

// Begins with the line feed that ends the AgentType line: the head stops right after "AgentType=",
// and the type is put between the two parts.
constexpr std::string_view kTemplateTail = R"(
TokenEnable=NO

[Uninstall]
ExeName=/opt/Ostrel/OstrelUninstall.sh
Parameter=/S

[VemraUpdates]
DownLoadSite={{UpdateURL}}

[ProxySettings]
ProxyIP={{ProxyIP}}
ProxyPort={{ProxyPort}}
ProxyUserName={{ProxyUserName}}
ProxyPassword={{ProxyPassword}})";

std::optional<std::string> TemplateFor(std::string_view agent_type) {
  std::string text =
      std::string(kTemplateHead) + std::string(agent_type) + std::string(kTemplateTail);
  if (agent_type == "KWEL") return text;
  if (agent_type == "RUVO") return text + "\n";
  return std::nullopt;
}

// Only views, so the Config's strings and the port text made in Render must outlive the call to
// Fill.
struct Field {
  std::string_view name;
  std::string_view value;
};

// Replaces every "{{Name}}" with its field's value in one pass, so that a value is never itself
// read as a template.
Result<std::string> Fill(std::string_view text, const std::vector<Field>& fields) {
  std::string out;
  // Room for every field at its longest, taken once: a buffer left behind by growth would keep
  // a copy of the proxy password.
  std::size_t longest = 0;
  for (const Field& field : fields) longest = std::max(longest, field.value.size());
  std::size_t slots = 0;
  // Counts the slots to bound the result. The template has ten, three of them SecondaryWebPostURL,
  // so with a longest value of 40 bytes, 400 bytes are reserved on top of the template's own
  // length.
  for (auto at = text.find("{{"); at != std::string_view::npos; at = text.find("{{", at + 2)) {
    ++slots;
  }
  out.reserve(text.size() + slots * longest);
  // `text` is the part of the template not yet copied. For "A={{X}};" with X set to 5, one turn
  // appends "A=" and "5" and cuts `text` down to ";", which is appended after the loop. Searching
  // only `text`, never `out`, is what keeps inserted values from being expanded.
  for (auto open = text.find("{{"); open != std::string_view::npos; open = text.find("{{")) {
    auto close = text.find("}}", open);
    // For "{{SiteID}}" at position 0, `close` is 8 and the name is 8 - 0 - 2 = 6 characters long.
    // This relies on the templates closing each pair of braces they open.
    std::string_view name = text.substr(open + 2, close - open - 2);
    auto field =
        std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == name; });
    if (field == fields.end()) return Errorf("template names unknown field %s", name);
    // Line breaks are looked for first so that they get their own message. Both messages name the
    // field and leave out its value, which may be the proxy password.
    if (field->value.find_first_of("\r\n") != std::string::npos) {
      return Errorf("field %s holds a line break", name);
    }
    if (HasAsciiControl(field->value)) return Errorf("field %s holds a control character", name);
    out.append(text.substr(0, open)).append(field->value);
    text.remove_prefix(close + 2);
  }
  out.append(text);
  return out;
}

}  // namespace

Result<std::string> Config::Render(std::string_view agent_type) const {
  auto text = TemplateFor(agent_type);
  // An unknown agent type returns before Fill, so its field values go unchecked.
  if (!text) return "";
  const std::string port = std::to_string(ProxyPort);
  return Fill(*text, {{"MemberID", MemberID},
                      {"SiteID", SiteID},
                      {"SecondaryWebPostURL", SecondaryWebPostURL},
                      {"UpdateURL", UpdateURL},
                      {"ProxyIP", ProxyIP},
                      {"ProxyPort", port},
                      {"ProxyUserName", ProxyUserName},
                      {"ProxyPassword", ProxyPassword.view()}});
}

void Config::UpdateControllerInfo(const PartnerDetails& partner) {
  MemberID = partner.PartnerID;
  SiteID = partner.SiteID;
}

// A given proxy replaces all five fields together, so nothing of an earlier one remains.
void Config::UpdateProxySettings(const ProxySetting* proxy) {
  if (proxy == nullptr) return;
  ProxyIP = proxy->IP;
  ProxyPort = proxy->Port;
  ProxyUserName = proxy->UserName;
  ProxyPassword = proxy->Password;
  Protocol = proxy->Protocol;
}

// The environment comes from `chosen` alone; config.Environment is not consulted here.
void Config::UpdateUrls(const PluginConfig& config, const std::string& chosen) {
  const std::string environment = AsciiUppered(chosen);
  // Sets the three URLs as a group, so one call cannot mix environments.
  auto take = [this](const std::string& primary, const std::string& secondary,
                     const std::string& update) {
    PrimaryWebPostURL = primary;
    SecondaryWebPostURL = secondary;
    UpdateURL = update;
  };
  if (environment == "QA") {
    take(config.PrimaryWebPostURLQA, config.SecondaryWebPostURLQA, config.UpdateURLQA);
  } else if (environment == "INT") {
    take(config.PrimaryWebPostURLINT, config.SecondaryWebPostURLINT, config.UpdateURLINT);
  } else if (environment == "PROD") {
    take(config.PrimaryWebPostURLPROD, config.SecondaryWebPostURLPROD, config.UpdateURLPROD);
  }
}

}  // namespace pavlet::legacy
