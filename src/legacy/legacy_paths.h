// Where the legacy agent's files are, from the configuration: the one place their paths are made.
#pragma once

#include <string>

#include "config/plugin_config.h"

namespace pavlet {

inline constexpr char kLegacyIniName[] = "OstrelMobile.ini";
inline constexpr char kLegacyBackupName[] = "OstrelMobile.ini.backup";
// The installed agent's device list, below its installation folder.
inline constexpr char kDeviceListName[] = "Configuration/DeviceList.ini";
// The installed agent's help-desk tool, in its installation folder.
inline constexpr char kHelpDeskTool[] = "QEXHelpDesk";

struct LegacyPaths {
  std::string working_copy;    // KorvaneTempLocationLinuxDarwin/OstrelMobile.ini
  std::string backup;          // KorvaneTempLocationLinuxDarwin/OstrelMobile.ini.backup
  std::string installed_copy;  // OstrelInstallationDirLinux/OstrelMobile.ini
  std::string device_list;     // OstrelInstallationDirLinux/Configuration/DeviceList.ini
  std::string help_desk_tool;  // OstrelInstallationDirLinux/QEXHelpDesk
  // OstrelInstallationDirLinux/OstrelUninstallLinux
  std::string uninstall_script;
  // KorvaneInstallationDirLinux/TempLocation, where a restore from the backup works
  std::string restore_folder;
};

LegacyPaths LegacyPathsOf(const PluginConfig& config);

}  // namespace pavlet
