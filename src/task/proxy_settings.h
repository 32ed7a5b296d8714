// The agent's proxy for outbound requests, from the plug-in request header
// "Orvanta-Platform-Proxy-Setting": Base64 text of a JSON object.
#pragma once

#include <memory>
#include <string_view>

#include "common/error.h"
#include "config/plugin_config.h"
#include "protocol/protocol.h"

namespace pavlet {

inline constexpr char kProxySettingHeader[] = "Orvanta-Platform-Proxy-Setting";

// How a route reads the header. kOptional (install and the regenerations): the first value,
// trimmed; missing or blank means an empty ProxySetting (no proxy). kRequired (uninstall): the
// first value as it stands, so that a missing or empty one fails at the JSON step, and the
// failure texts begin with a capital letter. kNotRead (the move, which reaches the data centre
// directly): the header is left alone and the task has no proxy.
enum class ProxyHeader { kOptional, kRequired, kNotRead };

// The text must be standard Base64 with padding ("failed to decrypt base64 proxy setting with
// err: %v") of exactly one JSON object or null whose members "IP", "Port", "UserName",
// "Password" and "Protocol" are matched without regard to case, "Port" a whole number and the
// others texts ("failed to Unmarshal Proxy Details with err: %v"). No setting comes back with an
// error.
Result<std::shared_ptr<ProxySetting>> ReadProxySettingsFromRequest(
    const protocol::Request& request, ProxyHeader rule = ProxyHeader::kOptional);

// Decoded JSON text of a ProxySetting: exactly one JSON object (or null) with the members
// above. The error is the parser's or decoder's reason, without any of the text read.
Result<ProxySetting> DecodeProxySettingJSON(std::string_view text);

}  // namespace pavlet
