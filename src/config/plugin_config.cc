/*
 * Decodes the proxy settings from JSON and prints them in the same member order, with the password
 * kept apart from the plain texts both ways.
 */
#include "config/plugin_config.h"

#include "common/json_decode.h"

namespace pavlet {

Error DecodeProxySetting(const Json& value, ProxySetting& proxy) {
  return ObjectDecoder("ProxySetting")
      .Text("IP", proxy.IP)
      .Int("Port", proxy.Port)
      .Text("UserName", proxy.UserName)
      .Secret("Password", proxy.Password)
      .Text("Protocol", proxy.Protocol)
      .Decode(value);
}

void FormatValue(std::string& out, const ProxySetting& proxy, FormatSpec form) {
  RecordPrinter record(out, form);
  record.Field("IP", proxy.IP).Field("Port", proxy.Port).Field("UserName", proxy.UserName);
  // The mask has a fixed length, so it shows that a password is set but not how long.
  record.Masked("Password", proxy.Password.empty() ? "" : "*****");
  record.Field("Protocol", proxy.Protocol);
}

}  // namespace pavlet
