#include "task/proxy_settings.h"

#include "common/base64.h"
#include "common/format.h"
#include "common/json.h"
#include "common/json_decode.h"
#include "common/secret.h"
#include "common/strings.h"

namespace pavlet {
namespace {

// Zeros every text of the document before it goes: one of them is the proxy password.
void WipeTexts(Json& value) {
  if (value.is_string()) {
    WipeSecret(value.get_ref<std::string&>());
    return;
  }
  if (value.is_structured()) {
    for (Json& item : value) WipeTexts(item);
  }
}

}  // namespace

Result<ProxySetting> DecodeProxySettingJSON(std::string_view json) {
  // The whole text must be one JSON value. A failure's text never quotes the document, which
  // holds the password.
  Result<Json> parsed = ParseWholeJSONValue(json);
  if (parsed.err()) return parsed.err();
  ProxySetting setting;
  Error err = DecodeProxySetting(parsed.value(), setting);
  WipeTexts(parsed.value());
  if (err) return err;
  return setting;
}

Result<std::shared_ptr<ProxySetting>> ReadProxySettingsFromRequest(const protocol::Request& request,
                                                                   ProxyHeader rule) {
  if (rule == ProxyHeader::kNotRead) return std::shared_ptr<ProxySetting>();
  // Both the header's copy and its decoded form carry the proxy password.
  std::string header = request.headers.GetKeyValue(kProxySettingHeader);
  WipeAtScopeEnd wipe_header(header);
  const bool required = rule == ProxyHeader::kRequired;
  std::string_view text = required ? std::string_view(header) : Trim(header);
  if (!required && text.empty()) return std::make_shared<ProxySetting>();

  Result<std::string> decoded = DecodeStdBase64(text);
  if (decoded.err()) {
    return Errorf(required ? "Failed to decrypt base64 proxy setting with err: %v"
                           : "failed to decrypt base64 proxy setting with err: %v",
                  decoded.err());
  }
  WipeAtScopeEnd wipe_decoded(decoded.value());
  Result<ProxySetting> setting = DecodeProxySettingJSON(decoded.value());
  if (setting.err()) {
    return Errorf(required ? "Failed to Unmarshal Proxy Details with err: %v"
                           : "failed to Unmarshal Proxy Details with err: %v",
                  setting.err());
  }
  return std::make_shared<ProxySetting>(std::move(setting.value()));
}

}  // namespace pavlet
