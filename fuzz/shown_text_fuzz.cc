// Outside text on its way to a person: a value escaped for a terminal keeps no control
// character, and an address shown keeps no user name or password.
#include <string>

#include "common/strings.h"
#include "fuzz/fuzz_support.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  CheckEscaped(text);
  CheckRedacted(text);
  return 0;
}
