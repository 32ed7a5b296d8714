/*
 * Makes the legacy agent's paths by joining configured folders with the fixed file names.
 */
#include "legacy/legacy_paths.h"

#include "common/strings.h"

namespace pavlet {

LegacyPaths LegacyPathsOf(const PluginConfig& config) {
  const std::string& temp = config.KorvaneTempLocationLinuxDarwin;
  const std::string& installation = config.OstrelInstallationDirLinux;
  // The values follow the order in which LegacyPaths declares its members; all are strings, so a
  // swapped pair would still compile.
  return LegacyPaths{JoinPath(temp, kLegacyIniName),
                     JoinPath(temp, kLegacyBackupName),
                     JoinPath(installation, kLegacyIniName),
                     JoinPath(installation, kDeviceListName),
                     JoinPath(installation, kHelpDeskTool),
                     JoinPath(installation, config.OstrelUninstallLinux),
                     JoinPath(config.KorvaneInstallationDirLinux, config.TempLocation)};
}

}  // namespace pavlet
