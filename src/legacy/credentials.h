// The encoding of the proxy credentials written into a generated OstrelMobile.ini.
#pragma once

#include <string>
#include <string_view>

#include "common/secret.h"
#include "config/plugin_config.h"

namespace pavlet::legacy {

// Each Unicode code point of the UTF-8 text as its decimal code followed by "H": "abc" becomes
// "97H98H99H". A byte that does not start a valid sequence counts as U+FFFD (65533). Empty
// stays empty. The encoding is as good as the password itself: it is held in a self-wiping
// string.
SecretString EncodeCredentials(std::string_view text);

// A copy of `proxy` whose UserName and Password are encoded; the caller's record keeps the real
// credentials, which outbound requests still need.
ProxySetting EncodedProxyFields(const ProxySetting& proxy);

// Encodes UserName and Password of a record the caller owns, in place; no record does nothing.
void EncodeProxyFields(ProxySetting* proxy);

}  // namespace pavlet::legacy
