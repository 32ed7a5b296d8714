#include "token/registration_token.h"

#include "common/files.h"
#include "common/format.h"
#include "common/secret.h"
#include "common/strings.h"
#include "common/trust.h"
#include "token/aes.h"

namespace pavlet {
namespace {

constexpr std::size_t kKeySize = 32;
// A key file is 64 digits with some white space; anything this large is not one.
constexpr std::size_t kMaxKeyFileBytes = 4096;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict hexadecimal decoding. The error names the offset of a bad character, never the
// character itself: the text may be a secret.
Result<std::string> DecodeHex(std::string_view text) {
  if (text.size() % 2 != 0) return Error::New("encoding/hex: odd length hex string");
  std::string bytes(text.size() / 2, '\0');
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = HexValue(text[i]);
    int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) {
      WipeSecret(bytes);
      return Errorf("encoding/hex: invalid byte at offset %d", high < 0 ? i : i + 1);
    }
    bytes[i / 2] = static_cast<char>(high << 4 | low);
  }
  return bytes;
}

// Overwrites secret bytes before their memory is given back.
struct Wiped {
  std::string bytes;
  ~Wiped() { WipeSecret(bytes); }
};

Error KeyUnavailable(std::string_view reason) {
  return Errorf("registration token key is unavailable: %s", reason);
}

Error MalformedKey(const std::string& key_file) {
  return KeyUnavailable(Sprintf("%s does not hold %d hexadecimal digits", key_file, 2 * kKeySize));
}

// Reads the key into `key`. Errors describe the file, never its content.
Error ReadKey(Env& env, const std::string& key_file, Wiped& key) {
  if (key_file.empty()) return KeyUnavailable("RegistrationTokenKeyFile is not set");
  // Read like a private key: only a file nobody else can read or change, into one buffer that is
  // wiped afterwards.
  Result<std::string> read = env.ReadSecretFile(key_file, kMaxKeyFileBytes);
  if (!read.ok()) return KeyUnavailable(read.err().Text());
  Wiped content{std::move(read.value())};
  std::string_view digits = Trim(content.bytes);
  if (digits.size() != 2 * kKeySize) return MalformedKey(key_file);
  Result<std::string> decoded = DecodeHex(digits);
  if (decoded.err()) return MalformedKey(key_file);
  key.bytes = std::move(decoded.value());
  return Error();
}

Error Failure(std::string_view what, const Error& cause) {
  return Errorf("%s with error : %s ", what, cause.Text());
}

}  // namespace

Result<SecretString> DecryptRegistrationToken(Env& env, std::string_view token,
                                              const std::string& key_file) {
  Result<std::string> sealed = DecodeHex(token);
  if (sealed.err()) return Failure("Failed to decode RegistrationToken", sealed.err());
  // A token too short to hold a nonce is its own fault, whatever the key file holds.
  if (sealed.value().size() < aes::kNonceSize) {
    return Failure("Failed to Decrypt RegistrationToken", Error::New("ErrCiphertextTooShort"));
  }
  Wiped key;
  if (Error err = ReadKey(env, key_file, key)) {
    return Failure("Failed to Decrypt RegistrationToken", err);
  }
  Result<std::string> plain = aes::Decrypt(sealed.value(), key.bytes);
  if (plain.err()) return Failure("Failed to Decrypt RegistrationToken", plain.err());
  SecretString opened(plain.value());
  WipeSecret(plain.value());
  return opened;
}

Error CheckRegistrationTokenKey(Env& env, const std::string& key_file) {
  Wiped key;
  return ReadKey(env, key_file, key);
}

}  // namespace pavlet
