// The text of the INI file the plug-in generates for a registration token, written out once for
// every test that compares with it.
#pragma once

#include <string>

namespace pavlet {

// Every field has a default, so that a test names only the ones it is about.
struct GeneratedIniValues {
  std::string member = {};
  std::string site = {};
  std::string secondary_web_post = {};  // the three secondary sites
  std::string update = {};
  std::string dc_reg_id = {};
  std::string agent_type = "RUVO";
  std::string proxy_ip = {};
  std::string proxy_port = "0";
  std::string proxy_user = {};
  std::string proxy_password = {};
};

// The file as generated: the KWEL template ends without a final line end, the RUVO one with one.
// A file the plug-in has rewritten since ends with one more empty line.
std::string GeneratedIni(const GeneratedIniValues& values);

}  // namespace pavlet
