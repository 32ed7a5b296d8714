/*
 * Works out from a run's own inputs which texts its log must not hold, then searches the log for
 * them. The sealed token and the proxy password come from request headers, the key and the clear
 * token through the key file that the configuration names. An input that cannot be decoded or read
 * adds nothing to the list and fails no test.
 */
#include "harness/log_secrets.h"

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/files.h"
#include "common/json_decode.h"
#include "common/strings.h"
#include "env/real_env.h"
#include "task/proxy_settings.h"
#include "token/registration_token.h"

namespace pavlet {
namespace {

constexpr std::size_t kShortest = 6;

// The value of the first header line named `name` (any case), or "".
std::string HeaderValue(const std::string& request, const std::string& name) {
  std::size_t at = 0;
  while (at < request.size()) {
    std::size_t end = request.find('\n', at);
    if (end == std::string::npos) end = request.size();
    const std::string line = request.substr(at, end - at);
    at = end + 1;
    // A blank line ends the headers, so a body line that looks like a header never matches.
    if (line == "\r" || line.empty()) break;
    const auto colon = line.find(':');
    if (colon != std::string::npos && EqualFoldAscii(line.substr(0, colon), name)) {
      return std::string(Trim(std::string_view(line).substr(colon + 1)));
    }
  }
  return "";
}

}  // namespace

std::vector<std::string> RunSecrets(const std::string& config, const std::string& request) {
  std::vector<std::string> secrets;
  const std::string token = HeaderValue(request, "Orvanta-Platform-Registration-Token");
  secrets.push_back(token);

  auto proxy = DecodeStdBase64(HeaderValue(request, "Orvanta-Platform-Proxy-Setting"));
  if (proxy.ok()) {
    auto setting = DecodeProxySettingJSON(proxy.value());
    if (setting.ok()) secrets.emplace_back(setting.value().Password.view());
  }

  auto json = ParseFirstJSONValue(config);
  if (json.ok() && json.value().is_object() && json.value().contains("RegistrationTokenKeyFile") &&
      json.value()["RegistrationTokenKeyFile"].is_string()) {
    const std::string key_file = json.value()["RegistrationTokenKeyFile"].get<std::string>();
    auto key = ReadWholeFile(key_file);
    if (key.ok()) secrets.emplace_back(Trim(key.value()));
    // The clear token stands in neither input, so it has to be decrypted from the header's value.
    auto clear = DecryptRegistrationToken(*NewRealEnv(), token, key_file);
    if (clear.ok()) secrets.emplace_back(clear.value().view());
  }
  // This also drops the empty token of a request without that header: find("") matches at 0, so an
  // empty secret would fail the check for any log.
  std::erase_if(secrets, [](const std::string& secret) { return secret.size() < kShortest; });
  return secrets;
}

void ExpectNoSecretsIn(const std::string& log, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds a secret: " << secret;
  }
}

}  // namespace pavlet
