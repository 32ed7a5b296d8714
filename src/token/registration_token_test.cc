/*
 * Runs token decryption end to end: the helpers seal a plain text under kKeyHex and write it as
 * hexadecimal, the fixture puts the key into a private file, and DecryptRegistrationToken reads
 * that file through the real environment. The success cases vary letter case and white space. The
 * failure cases pin the error texts, the rule that a too short token is reported before a bad key,
 * and that no text quotes the token or the key.
 */
#include "token/registration_token.h"

#include <gtest/gtest.h>

#include "env/real_env.h"
#include "fakes/temp_dir.h"
#include "token/seal_for_test.h"

namespace pavlet {
namespace {

// Sixty-four digits, the length ReadKey demands, for a 32-byte key.
constexpr char kKeyHex[] = "00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210";

// Meant for an even number of valid digits: the loop bound drops a single last one, and std::stoi
// throws on a pair that does not start with a number.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

std::string Hex(std::string_view bytes, bool upper = false) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  // Unsigned, because a negative char shifted right would index in front of the digits.
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

// The token as the platform sends it: hexadecimal of the sealed data.
std::string MakeToken(std::string_view plain, bool upper = false) {
  return Hex(pavlet::testing::Seal(plain, Unhex(kKeyHex)), upper);
}

class RegistrationTokenTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Must stay below dir_: members are initialised in order of declaration, and this one writes
  // into that folder.
  std::string key_file_ = dir_.WritePrivate("token.key", std::string(kKeyHex) + "\n");
};

TEST_F(RegistrationTokenTest, DecryptsHexInEitherCase) {
  for (bool upper : {false, true}) {
    auto plain = DecryptRegistrationToken(*NewRealEnv(), MakeToken("4f2a-token", upper), key_file_);
    EXPECT_FALSE(plain.err()) << upper << ": " << plain.err().Text();
    EXPECT_EQ(plain.value(), "4f2a-token") << upper;
  }
}

TEST_F(RegistrationTokenTest, KeyFileMayBeSurroundedByWhiteSpace) {
  std::string upper_key = kKeyHex;
  for (char& c : upper_key) c = static_cast<char>(std::toupper(c));
  const std::string path = dir_.WritePrivate("spaced.key", " \t\r\n" + upper_key + " \r\n\n");
  auto plain = DecryptRegistrationToken(*NewRealEnv(), MakeToken("4f2a-token"), path);
  EXPECT_FALSE(plain.err()) << plain.err().Text();
  EXPECT_EQ(plain.value(), "4f2a-token");
}

TEST_F(RegistrationTokenTest, TokenFailures) {
  const std::string token = MakeToken("secret-partner-token");
  std::string tampered = token;
  // Picks a different digit that is still hexadecimal, so the token decodes and fails only at its
  // tag.
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  // The 22 digits of "too short" decode to 11 bytes, one less than the nonce. In "abzd" the z
  // stands at offset 2, and the even length lets the decoder get that far.
  struct Case {
    std::string name, token, error;
  } cases[] = {
      {"odd length", token.substr(1),
       "Failed to decode RegistrationToken with error : encoding/hex: odd length hex string "},
      {"non-hex character", "abzd" + token.substr(4),
       "Failed to decode RegistrationToken with error : encoding/hex: invalid byte at offset 2 "},
      {"empty", "", "Failed to Decrypt RegistrationToken with error : ErrCiphertextTooShort "},
      {"too short", token.substr(0, 22),
       "Failed to Decrypt RegistrationToken with error : ErrCiphertextTooShort "},
      {"tampered", tampered,
       "Failed to Decrypt RegistrationToken with error : cipher: message authentication failed "},
  };
  for (const auto& c : cases) {
    auto plain = DecryptRegistrationToken(*NewRealEnv(), c.token, key_file_);
    EXPECT_EQ(plain.err().Text(), c.error) << c.name;
    // Leaves out the empty token, whose empty prefix would be found in any text.
    if (c.token.size() >= 8) {
      EXPECT_EQ(plain.err().Text().find(c.token.substr(0, 8)), std::string::npos) << c.name;
    }
  }
}

// Without a usable key nothing decrypts, and the error says so without showing the key, the
// token or what the key file holds.
TEST_F(RegistrationTokenTest, UnavailableKey) {
  // Has the right length, so it passes the size check and fails only in DecodeHex.
  const std::string near_key = std::string(kKeyHex).substr(0, 62) + "zz";
  // The short and long files hold 62 and 66 digits. "space inside" has 65 characters, because
  // trimming removes white space only at the ends.
  struct Case {
    std::string name, path;
  } cases[] = {
      {"unset", ""},
      {"missing", dir_.Path("absent.key")},
      {"a folder", dir_.path()},
      {"empty", dir_.WritePrivate("empty.key", "")},
      {"too short", dir_.WritePrivate("short.key", std::string(kKeyHex).substr(0, 62))},
      {"too long", dir_.WritePrivate("long.key", std::string(kKeyHex) + "00")},
      {"non-hex digit", dir_.WritePrivate("bad.key", near_key)},
      {"space inside", dir_.WritePrivate("split.key", std::string(kKeyHex).insert(32, " "))},
  };
  const std::string token = MakeToken("secret-partner-token");
  for (const auto& c : cases) {
    // Each bad key meets a good token and an empty one, to show which fault is reported first.
    for (const std::string& sent : {token, std::string()}) {
      auto plain = DecryptRegistrationToken(*NewRealEnv(), sent, c.path);
      const std::string text = plain.err().Text();
      // An empty token is named first, whatever the key.
      const std::string cause =
          sent.empty() ? "ErrCiphertextTooShort" : "registration token key is unavailable";
      // With position 0, rfind can match only at the start, so this compares a prefix and leaves
      // the reason behind it open.
      EXPECT_EQ(text.rfind("Failed to Decrypt RegistrationToken with error : " + cause, 0), 0u)
          << c.name << ": " << text;
      EXPECT_EQ(text.back(), ' ') << c.name;
      // The 16-digit pieces also catch a message that quotes only the beginning of the key or the
      // token.
      for (std::string_view secret :
           {std::string_view(kKeyHex), std::string_view(near_key),
            std::string_view(kKeyHex).substr(0, 16), std::string_view(token).substr(0, 16)}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << c.name << ": " << text;
      }
    }
  }
}

}  // namespace
}  // namespace pavlet
