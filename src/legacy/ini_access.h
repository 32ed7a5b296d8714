// Reads and changes the registration fields of the legacy agent's INI files through the
// manager's Env. Every operation loads the file afresh and keeps nothing between calls. Read errors
// (missing or unreadable file, missing section or key) come back unchanged from the INI reader;
// writers save through an atomic replacement that keeps the file's permission bits, and change
// nothing when the file cannot be loaded or a value cannot be written as it stands.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "env/env.h"
#include "legacy/ini.h"

namespace pavlet {

struct LegacyRegIDs {
  std::string RegisterID;
  std::string DCRegID;
};

// The whole file, read through `env` and parsed.
Result<IniFile> LoadLegacyIni(Env& env, const std::string& path);

// The mode an INI copy is written with: 0600 when it holds a proxy password (its encoding can be
// undone by anyone), else 0644.
unsigned LegacyIniMode(const IniFile& ini);

// RegisterID and DCRegId of MACHINE_INFO; either one missing fails.
Result<LegacyRegIDs> ReadLegacyRegIDs(Env& env, const std::string& path);

Result<std::string> ReadLegacyIniValue(Env& env, const std::string& path,
                                       const std::string& section, const std::string& key);

// Member ID, site ID and agent type, in that order, each read through ReadLegacyIniValue. Fails
// at the first missing one with "failed to get member id %v", "failed to get site id %v" or
// "failed to get agent type %v".
Result<std::vector<std::string>> ReadLegacyPartnerInfo(Env& env, const std::string& path);

// Empties DCRegId of MACHINE_INFO, sets its RegisterID, saves and returns its MachineName (an
// empty MachineName key is added when there is none).
Result<std::string> ResetLegacyRegIDs(Env& env, const std::string& path,
                                      const std::string& register_id);

// Sets RegID of `section` and saves.
Error UpdateLegacySectionRegID(Env& env, const std::string& path, const std::string& section,
                               const std::string& reg_id);

// Sets DCRegId of MACHINE_INFO and saves.
Error UpdateLegacyDCRegID(Env& env, const std::string& path, const std::string& dc_reg_id);

}  // namespace pavlet
