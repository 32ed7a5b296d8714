// The registration token: hexadecimal text opened with AES-256-GCM under a fixed test key. The
// input is tried as the token itself, as the hexadecimal of sealed data, and sealed properly
// as plain text, which must open to itself.
#include <sys/stat.h>

#include <string>

#include "env/real_env.h"
#include "fuzz/fuzz_support.h"
#include "token/registration_token.h"
#include "token/seal_for_test.h"

using namespace pavlet;

namespace {

constexpr char kKeyHex[] = "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

const std::string& KeyFile() {
  static const std::string path = [] {
    std::string made = fuzz::ScratchPath("token.key");
    fuzz::WriteFile(made, std::string(kKeyHex) + "\n");
    chmod(made.c_str(), 0600);  // a key file readable by others is refused
    return made;
  }();
  return path;
}

// No error may show key material.
void CheckSecretFree(const Result<SecretString>& opened) {
  if (opened.ok()) return;
  const std::string text = opened.err().Text();
  FUZZ_CHECK(text.find(kKeyHex) == std::string::npos);
  FUZZ_CHECK(text.find(kKeyHex + 32) == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  const std::string& key_file = KeyFile();

  CheckSecretFree(DecryptRegistrationToken(*NewRealEnv(), input, key_file));

  // Random bytes never authenticate.
  auto forged = DecryptRegistrationToken(*NewRealEnv(), Hex(input), key_file);
  FUZZ_CHECK(!forged.ok());
  CheckSecretFree(forged);

  const std::string sealed = testing::Seal(input, Unhex(kKeyHex));
  auto opened = DecryptRegistrationToken(*NewRealEnv(), Hex(sealed), key_file);
  FUZZ_CHECK(opened.ok());
  FUZZ_CHECK(opened.value() == input);
  return 0;
}
