#include "legacy/credentials.h"

#include <charconv>
#include <cstdint>
#include <utility>

namespace pavlet::legacy {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at the start of `text` and the number of bytes it takes. Overlong
// forms, surrogates, values beyond U+10FFFF and cut-off sequences are invalid: one byte, read
// as U+FFFD.
std::pair<char32_t, std::size_t> DecodeOne(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacement, 1};
  }
  if (text.size() < length) return {kReplacement, 1};
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = byte(i);
    if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) {
      return {kReplacement, 1};
    }
    code = (code << 6) | (next & 0x3F);
  }
  return {code, length};
}

}  // namespace

SecretString EncodeCredentials(std::string_view text) {
  SecretString out;
  // The digits are written here rather than into a temporary string, and wiped after.
  char digits[16];
  while (!text.empty()) {
    auto [code, length] = DecodeOne(text);
    char* end =
        std::to_chars(digits, digits + sizeof digits - 1, static_cast<std::uint32_t>(code)).ptr;
    *end++ = 'H';
    out.Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    text.remove_prefix(length);
  }
  WipeBytes(digits, sizeof digits);
  return out;
}

ProxySetting EncodedProxyFields(const ProxySetting& proxy) {
  ProxySetting copy = proxy;
  EncodeProxyFields(&copy);
  return copy;
}

void EncodeProxyFields(ProxySetting* proxy) {
  if (proxy == nullptr) return;
  proxy->UserName = std::string(EncodeCredentials(proxy->UserName).view());
  proxy->Password = EncodeCredentials(proxy->Password.view());
}

}  // namespace pavlet::legacy
