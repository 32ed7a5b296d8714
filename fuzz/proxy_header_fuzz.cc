// The proxy header "Orvanta-Platform-Proxy-Setting": Base64 text of a JSON object. The input is
// tried both as the header's text and as the decoded JSON, since random bytes rarely make
// Base64 of valid JSON. The JSON readers' failures are checked to be the plug-in's own texts.
#include <charconv>
#include <string>

#include "common/base64.h"
#include "common/json.h"
#include "common/json_decode.h"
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

// A parse failure of a text of `size` bytes: one of the plug-in's texts, its byte inside the text.
bool IsOwnParseFailure(const std::string& text, std::size_t size) {
  if (text == "unexpected end of JSON input" || text == "exceeded max depth") return true;
  for (std::string_view form : {"invalid JSON at byte ", "JSON number out of range at byte ",
                                "text after the JSON value at byte "}) {
    if (!text.starts_with(form)) continue;
    std::size_t byte = 0;
    const char* end = text.data() + text.size();
    auto [rest, failed] = std::from_chars(text.data() + form.size(), end, byte);
    return failed == std::errc() && rest == end && byte >= 1 && byte <= size;
  }
  return false;
}

void CheckParsers(std::string_view input) {
  auto first = ParseFirstJSONValue(input);
  auto whole = ParseWholeJSONValue(input);
  if (!first.ok()) {
    FUZZ_CHECK(IsOwnParseFailure(first.err().Text(), input.size()));
    // Up to the end of the first value both read alike.
    FUZZ_CHECK(whole.err().Text() == first.err().Text());
  }
  if (!whole.ok()) FUZZ_CHECK(IsOwnParseFailure(whole.err().Text(), input.size()));
  if (whole.ok()) FUZZ_CHECK(first.ok() && first.value() == whole.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  CheckParsers(input);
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
