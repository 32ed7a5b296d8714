// The proxy header "Orvanta-Platform-Proxy-Setting": Base64 text of a JSON object. The input is
// tried both as the header's text and as the decoded JSON, since random bytes rarely make
// Base64 of valid JSON.
#include <string>

#include "common/base64.h"
#include "common/json.h"
#include "fakes/base64_encode.h"
#include "fuzz/fuzz_support.h"
#include "task/proxy_settings.h"

using namespace pavlet;

namespace {

// The password of the JSON text, when it has one long enough to be told apart in an error.
std::string PasswordOf(std::string_view json) {
  try {
    Json value = Json::parse(json);
    if (!value.is_object()) return {};
    for (auto& [key, member] : value.items()) {
      if (member.is_string() && key.size() == 8 && (key[0] == 'P' || key[0] == 'p') &&
          member.get<std::string>().size() >= 8) {
        return member.get<std::string>();
      }
    }
  } catch (const Json::exception&) {
  }
  return {};
}

void CheckHeader(const std::string& header, std::string_view json) {
  protocol::Request request;
  request.headers.SetKeyValue(kProxySettingHeader, header);
  auto setting = ReadProxySettingsFromRequest(request);
  // A setting read is never null (the optional header reads as an empty one).
  if (setting.ok()) FUZZ_CHECK(setting.value() != nullptr);
  if (!setting.ok()) {
    // The error is shown in notifications: no password may appear in it.
    const std::string password = PasswordOf(json);
    if (!password.empty()) FUZZ_CHECK(setting.err().Text().find(password) == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  auto decoded = DecodeStdBase64(input);
  CheckHeader(std::string(input), decoded.ok() ? std::string_view(decoded.value()) : "");

  // The input as the JSON document: decoding it directly and through the header agree.
  auto direct = DecodeProxySettingJSON(input);
  protocol::Request request;
  request.headers.SetKeyValue(kProxySettingHeader, EncodeStdBase64(input));
  auto via_header = ReadProxySettingsFromRequest(request);
  const bool blank = input.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
  if (!input.empty() && !blank) {
    FUZZ_CHECK(direct.ok() == via_header.ok());
    if (direct.ok()) {
      FUZZ_CHECK(via_header.value()->IP == direct.value().IP);
      FUZZ_CHECK(via_header.value()->Port == direct.value().Port);
      FUZZ_CHECK(via_header.value()->Password == direct.value().Password);
    }
  }
  CheckHeader(EncodeStdBase64(input), input);
  return 0;
}
