#include "communication/base64.h"

#include <openssl/evp.h>

#include <vector>

#include "common/format.h"

namespace pavlet {
namespace {

bool InAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

Error Illegal(std::size_t at) { return Errorf("illegal base64 data at input byte %d", at); }

}  // namespace

Result<std::string> DecodeStdBase64(std::string_view text) {
  // The decoder of the crypto library skips blanks and accepts text it should not, so the text
  // is checked here first and handed over only in its exact form.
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
      if (!fits || i % 4 < 2) return {{}, Illegal(offsets[i])};
      padding = left;
      break;
    }
    if (!InAlphabet(c)) return {{}, Illegal(offsets[i])};
  }
  if (compact.size() % 4 != 0) return {{}, Illegal(text.size())};
  if (compact.empty()) return {{}, Error()};

  std::string decoded(compact.size() / 4 * 3, '\0');
  int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                               reinterpret_cast<const unsigned char*>(compact.data()),
                               static_cast<int>(compact.size()));
  if (length < 0) return {{}, Illegal(0)};
  decoded.resize(static_cast<std::size_t>(length) - padding);
  return {std::move(decoded), Error()};
}

}  // namespace pavlet
