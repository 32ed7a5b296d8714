/*
 * Builds the expected INI text by joining fixed sections with the given values, so a test can
 * compare a whole file, blank lines and line ends included.
 */
#include "fakes/generated_ini.h"

namespace pavlet {

// Values go in unescaped and unchecked, so a line end inside one would add a line to the file.
std::string GeneratedIni(const GeneratedIniValues& v) {
  const std::string& s = v.secondary_web_post;
  // Neighbouring literals merge before any + applies, so each + needs a std::string on one side.
  // The closing conditional needs its parentheses, because + binds tighter than ?:.
  return "[CONTROLLER_INFO]\nVersionNumber=20060815\nMemberId=" + v.member + "\nSiteId=" + v.site +
         "\n\n"
         "[DCConnURL]\nControllerPSite=\nControllerPSiteUser=\nControllerPSitePwd=\n"
         "ControllerSSite=" +
         s +
         "\nControllerSSiteUser=\nControllerSSitePwd=\nJobPSite=\nJobPSiteUser=\nJobPSitePwd=\n"
         "JobSSite=" +
         s +
         "\nJobSSiteUser=\nJobSSitePwd=\nDataPSite=\nDataPSiteUser=\nDataPSitePwd=\n"
         "DataSSite=" +
         s +
         "\nDataSSiteUser=\nDataSSitePwd=\nExe2Fire=2\nExe1=VEMRAJobDownload.exe\nExe1TO=60\n"
         "Exe1PM=\nExe2=VEMRADefaultjobExe.exe\nExe2To=60\nExe2PM=\n\n"
         "[VEMRAFolders]\nINIFolder=INI\nExecutableFolder=Executables\nOutputFolder=Status\n"
         "UploadFolder=PMStatus\nDownloadFolder=Download\n\n"
         "[MACHINE_INFO]\nMachineName=\nRegisterID=\nMachineStatus=\nSelectRoute=\nDCRegId=" +
         v.dc_reg_id + "\nIamLive=2\nAgentType=" + v.agent_type +
         "\nTokenEnable=NO\n\n"
         "[Uninstall]\nExeName=/opt/Ostrel/OstrelUninstall.sh\nParameter=/S\n\n"
         "[VemraUpdates]\nDownLoadSite=" +
         v.update +
         "\n\n"
         "[ProxySettings]\nProxyIP=" +
         v.proxy_ip + "\nProxyPort=" + v.proxy_port + "\nProxyUserName=" + v.proxy_user +
         "\nProxyPassword=" + v.proxy_password + (v.agent_type == "KWEL" ? "" : "\n");
}

}  // namespace pavlet
