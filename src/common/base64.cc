#include "common/base64.h"

#include <vector>

#include "common/format.h"
#include "common/nettle.h"

namespace pavlet {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool InAlphabet(char c) { return kAlphabet.find(c) != std::string_view::npos; }

// The last character before one "=" carries 2 unused low bits, before "==" 4. They are ignored
// here, but the library refuses them when set, so they are cleared first.
void ClearUnusedBits(std::string& compact, std::size_t padding) {
  if (padding == 0) return;
  char& last = compact[compact.size() - padding - 1];
  const std::size_t unused = padding == 1 ? 0x3 : 0xF;
  last = kAlphabet[kAlphabet.find(last) & ~unused];
}

Error Illegal(std::size_t at) { return Errorf("illegal base64 data at input byte %d", at); }

}  // namespace

Result<std::string> DecodeStdBase64(std::string_view text) {
  // The library's decoder skips blanks and accepts text it should not, so the text is checked
  // here first and handed over only in its exact form.
  std::string compact;
  std::vector<std::size_t> offsets;  // position in `text` of each kept character
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') continue;
    compact += text[i];
    offsets.push_back(i);
  }
  std::size_t padding = 0;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    if (c == '=') {
      // Padding fills the last one or two places of the last group of four.
      std::size_t left = compact.size() - i;
      bool fits = compact.size() % 4 == 0 && left <= 2 && (left == 1 || compact[i + 1] == '=');
      if (!fits || i % 4 < 2) return Illegal(offsets[i]);
      padding = left;
      break;
    }
    if (!InAlphabet(c)) return Illegal(offsets[i]);
  }
  if (compact.size() % 4 != 0) return Illegal(text.size());
  if (compact.empty()) return std::string();

  auto nettle = LoadNettle();
  if (!nettle.ok()) return nettle.err();
  const Nettle& lib = *nettle.value();
  ClearUnusedBits(compact, padding);
  std::string decoded(BASE64_DECODE_LENGTH(compact.size()), '\0');
  base64_decode_ctx context;
  lib.base64_decode_init(&context);
  std::size_t length = decoded.size();
  if (lib.base64_decode_update(&context, &length, reinterpret_cast<std::uint8_t*>(decoded.data()),
                               compact.size(), compact.data()) != 1 ||
      lib.base64_decode_final(&context) != 1) {
    return Illegal(0);
  }
  decoded.resize(length);
  return decoded;
}

}  // namespace pavlet
