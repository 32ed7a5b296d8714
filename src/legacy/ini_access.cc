/*
 * Reads and changes values of an INI file reached through an Env. Reads parse the file anew and
 * pick values out of it. Writes go through Rewrite, which loads the file, lets a callback edit the
 * parsed form in memory, and saves the whole text once the callback has succeeded.
 */
#include "legacy/ini_access.h"

#include <functional>

#include "common/format.h"
#include "legacy/ini.h"

namespace pavlet {
namespace {

constexpr char kMachineInfo[] = "MACHINE_INFO";

// Loads the file, lets `change` set its values and saves it; nothing is saved when either the
// load or the change fails.
Error Rewrite(Env& env, const std::string& path, const std::function<Error(IniFile&)>& change) {
  auto ini = LoadLegacyIni(env, path);
  if (!ini.ok()) return ini.err();
  // An Error tests true when it holds a failure. Edits made before it live only in `ini` and are
  // dropped with it, so a change that stops halfway never reaches the file.
  if (Error err = change(ini.value())) return err;
  // The mode is worked out from the changed contents, not from those that were loaded.
  return env.WriteFile(path, ini.value().Serialize(), LegacyIniMode(ini.value()));
}

}  // namespace

unsigned LegacyIniMode(const IniFile& ini) {
  auto password = ini.Get("ProxySettings", "ProxyPassword");
  // A missing section, a missing key and an empty value all count as no password, so
  // "ProxyPassword=" gives 0644.
  return password.ok() && !password.value().empty() ? 0600 : 0644;
}

Result<IniFile> LoadLegacyIni(Env& env, const std::string& path) {
  auto text = env.ReadFile(path);
  if (!text.ok()) return text.err();
  return IniFile::Parse(text.value());
}

Result<LegacyRegIDs> ReadLegacyRegIDs(Env& env, const std::string& path) {
  auto ini = LoadLegacyIni(env, path);
  if (!ini.ok()) return ini.err();
  auto register_id = ini.value().Get(kMachineInfo, "RegisterID");
  if (!register_id.ok()) return register_id.err();
  // A line "DCRegId=" is found and yields an empty string; only an absent key fails.
  // CurrentDCRegID relies on this to tell an empty ID from a broken file.
  auto dc_reg_id = ini.value().Get(kMachineInfo, "DCRegId");
  if (!dc_reg_id.ok()) return dc_reg_id.err();
  return LegacyRegIDs{register_id.value(), dc_reg_id.value()};
}

Result<std::string> ReadLegacyIniValue(Env& env, const std::string& path,
                                       const std::string& section, const std::string& key) {
  auto ini = LoadLegacyIni(env, path);
  if (!ini.ok()) return ini.err();
  return ini.value().Get(section, key);
}

Result<std::vector<std::string>> ReadLegacyPartnerInfo(Env& env, const std::string& path) {
  struct Wanted {
    const char* section;
    const char* key;
    const char* failure;
  };
  // The order of the rows is the order of the returned values, and it decides which failure is
  // reported when several values are missing.
  static constexpr Wanted kWanted[] = {
      {"CONTROLLER_INFO", "MemberId", "failed to get member id %v"},
      {"CONTROLLER_INFO", "SiteId", "failed to get site id %v"},
      {kMachineInfo, "AgentType", "failed to get agent type %v"},
  };
  std::vector<std::string> values;
  for (const auto& wanted : kWanted) {
    // Loads the file again for each row, so a file that cannot be read is reported by the first
    // row, as a failure to get the member ID.
    auto value = ReadLegacyIniValue(env, path, wanted.section, wanted.key);
    if (!value.ok()) return Errorf(wanted.failure, value.err());
    values.push_back(value.value());
  }
  return values;
}

Result<std::string> ResetLegacyRegIDs(Env& env, const std::string& path,
                                      const std::string& register_id) {
  std::string machine_name;
  Error err = Rewrite(env, path, [&](IniFile& ini) {
    // Set appends a missing key at the end of its section, so the order of these calls is the
    // order in which new keys appear.
    if (Error set = ini.Set(kMachineInfo, "DCRegId", "")) return set;
    if (Error set = ini.Set(kMachineInfo, "RegisterID", register_id)) return set;
    auto name = ini.Get(kMachineInfo, "MachineName");
    // The calls above have made sure the section exists, so a failure here means that the key is
    // absent; `machine_name` then stays empty.
    if (name.ok()) {
      machine_name = name.value();
      return Error();
    }
    return ini.Set(kMachineInfo, "MachineName", "");
  });
  if (err) return err;
  return machine_name;
}

Error UpdateLegacySectionRegID(Env& env, const std::string& path, const std::string& section,
                               const std::string& reg_id) {
  return Rewrite(env, path, [&](IniFile& ini) { return ini.Set(section, "RegID", reg_id); });
}

Error UpdateLegacyDCRegID(Env& env, const std::string& path, const std::string& dc_reg_id) {
  return Rewrite(env, path,
                 [&](IniFile& ini) { return ini.Set(kMachineInfo, "DCRegId", dc_reg_id); });
}

}  // namespace pavlet
