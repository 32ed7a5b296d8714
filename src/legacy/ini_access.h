// Reads and changes the registration fields of the legacy agent's INI files. Every operation
// loads the file afresh and keeps nothing between calls. Read errors (missing or unreadable file,
// missing section or key) come back unchanged from the INI reader; writers save through an atomic
// replacement that keeps the file's permission bits, and change nothing when the file cannot be
// loaded or a value cannot be written as it stands.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"

namespace pavlet {

struct LegacyRegIDs {
  std::string RegisterID;
  std::string DCRegID;
};

// RegisterID and DCRegId of MACHINE_INFO; either one missing fails.
Result<LegacyRegIDs> ReadLegacyRegIDs(const std::string& path);

Result<std::string> ReadLegacyIniValue(const std::string& path, const std::string& section,
                                       const std::string& key);

// Member ID, site ID and agent type, in that order, each read through ReadLegacyIniValue. Fails
// at the first missing one with "failed to get member id %v", "failed to get site id %v" or
// "failed to get agent type %v".
Result<std::vector<std::string>> ReadLegacyPartnerInfo(const std::string& path);

// Empties DCRegId of MACHINE_INFO, sets its RegisterID, saves and returns its MachineName (an
// empty MachineName key is added when there is none).
Result<std::string> ResetLegacyRegIDs(const std::string& path, const std::string& register_id);

// Sets RegID of `section` and saves.
Error UpdateLegacySectionRegID(const std::string& path, const std::string& section,
                               const std::string& reg_id);

// Sets DCRegId of MACHINE_INFO and saves.
Error UpdateLegacyDCRegID(const std::string& path, const std::string& dc_reg_id);

// The operations the manager calls, as replaceable slots; tests replace one.
struct IniAccess {
  std::function<Result<LegacyRegIDs>(const std::string& path)> ReadLegacyRegIDs;
  std::function<Result<std::vector<std::string>>(const std::string& path)> ReadLegacyPartnerInfo;
  std::function<Result<std::string>(const std::string& path, const std::string& register_id)>
      reset_legacy_reg_ids;
  std::function<Error(const std::string& path, const std::string& section,
                      const std::string& reg_id)>
      update_legacy_section_reg_id;
  std::function<Error(const std::string& path, const std::string& dc_reg_id)> UpdateLegacyDCRegID;
};

// Slots bound to the functions above.
IniAccess RealIniAccess();

}  // namespace pavlet
