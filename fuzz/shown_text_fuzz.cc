// Outside text on its way to a person: a value escaped for a terminal keeps no control
// character, and an address shown keeps no user name or password. And an agent service URL
// the token service is asked at: only one of the configured scheme, host and port passes.
#include <string>

#include "common/strings.h"
#include "fuzz/fuzz_support.h"
#include "outbound/token_service_url.h"
#include "outbound/url.h"

using namespace pavlet;

namespace {

void CheckEscaped(std::string_view text) {
  const std::string shown = EscapeControls(text, "\t");
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    FUZZ_CHECK(c >= 0x20 || c == '\t');
    FUZZ_CHECK(c != 0x7F);
    if (c == 0xC2 && i + 1 < shown.size()) {
      FUZZ_CHECK((static_cast<unsigned char>(shown[i + 1]) & 0xE0) != 0x80);
    }
  }
}

void CheckRedacted(std::string_view url) {
  auto parsed = webclient::ParseRequestURL(url, "url");
  if (!parsed.ok() || parsed.value().user_info.empty()) return;
  const std::string shown = webclient::RedactUserInfo(url);
  auto again = webclient::ParseRequestURL(shown, "url");
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again.value().user_info == "***");
  FUZZ_CHECK(again.value().host == parsed.value().host);
}

void CheckTokenServiceGate(std::string_view url) {
  static const PluginConfig config = [] {
    PluginConfig c;
    c.ProdURL = "https://agent.example/prod";
    return c;
  }();
  if (pavlet::CheckAgentServiceURL(config, std::string(url))) return;
  auto parsed = webclient::ParseRequestURL(url, "url");
  FUZZ_CHECK(parsed.ok());
  FUZZ_CHECK(parsed.value().user_info.empty());
  FUZZ_CHECK(parsed.value().scheme == "https");
  FUZZ_CHECK(parsed.value().host == "agent.example");
  FUZZ_CHECK(webclient::PortOrDefault(parsed.value()) == "443");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  CheckEscaped(text);
  CheckRedacted(text);
  CheckTokenServiceGate(text);
  return 0;
}
