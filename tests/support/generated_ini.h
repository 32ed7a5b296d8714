// The text of the INI file the plug-in generates for a registration token, written out once for
// every test that compares with it.
#pragma once

#include <string>

namespace pavlet {

struct GeneratedIniValues {
  std::string member, site;
  std::string secondary_web_post;  // the three secondary sites
  std::string update;
  std::string dc_reg_id;
  std::string agent_type = "RUVO";
  std::string proxy_ip, proxy_port = "0", proxy_user, proxy_password;
};

// The file as generated: the KWEL template ends without a final line end, the RUVO one with one.
// A file the plug-in has rewritten since ends with one more empty line.
std::string GeneratedIni(const GeneratedIniValues& values);

}  // namespace pavlet
