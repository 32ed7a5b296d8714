/*
 * Provides one test key in two forms: the file helpers store it as 64 hex digits, and
 * SealedTokenHeader builds the same 32 bytes, 0 to 31, to seal with. The two must change together.
 */
#include "fakes/token_header.h"

#include "token/seal_for_test.h"

namespace pavlet {

constexpr char kTestKeyDigits[] =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

std::string WriteTestKeyFile(const TempDir& dir) {
  return dir.WritePrivate("key.hex", kTestKeyDigits);
}

std::string PutTestKeyFile(FakeEnv& env, const std::string& path) {
  env.Put(path, kTestKeyDigits, 0600);
  return path;
}

std::string SealedTokenHeader(const std::string& plain) {
  std::string key;
  for (int i = 0; i < 32; ++i) key += static_cast<char>(i);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : testing::Seal(plain, key)) {
    // High half first: 0x1f gives 1, then f.
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0xF];
  }
  return hex;
}

}  // namespace pavlet
