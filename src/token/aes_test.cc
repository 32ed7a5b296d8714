/*
 * Seals data with the OpenSSL-based test helper and opens it with Decrypt, so one implementation
 * is checked against another. The cases cover the three key sizes, an empty plain text, and the
 * failures with their exact texts.
 */
#include "token/aes.h"

#include <gtest/gtest.h>

#include "token/seal_for_test.h"

namespace pavlet::aes {
namespace {

using pavlet::testing::Seal;

TEST(AesTest, OpensWhatWasSealedWithEachKeySize) {
  for (std::size_t size : {16u, 24u, 32u}) {
    const std::string key(size, 'k');
    const std::string sealed = Seal("partner token", key);
    // Seal returns an empty string when it fails; stopping here keeps that from showing up as a
    // Decrypt error.
    ASSERT_FALSE(sealed.empty()) << size;
    auto plain = Decrypt(sealed, key);
    EXPECT_FALSE(plain.err()) << size << ": " << plain.err().Text();
    EXPECT_EQ(plain.value(), "partner token") << size;
  }
}

TEST(AesTest, EmptyPlainTextOpens) {
  const std::string key(32, 'k');
  // The sealed data is 12 + 0 + 16 = 28 bytes, the shortest input that reaches the tag comparison.
  auto plain = Decrypt(Seal("", key), key);
  EXPECT_FALSE(plain.err()) << plain.err().Text();
  EXPECT_EQ(plain.value(), "");
}

TEST(AesTest, Failures) {
  const std::string key(32, 'k');
  const std::string sealed = Seal("partner token", key);
  std::string bad_tag = sealed;
  // The last byte belongs to the tag; one flipped bit is enough to make it wrong.
  bad_tag.back() ^= 1;
  std::string bad_body = sealed;
  // Index 12 is the first byte after the nonce, so this damages the ciphertext and leaves the tag
  // as it was.
  bad_body[12] ^= 1;
  // The last row has two faults, a 5-byte key and empty data, and must report the key.
  struct Case {
    std::string name, sealed, key, error;
  } cases[] = {
      {"key of 0 bytes", sealed, "", "crypto/aes: invalid key size 0"},
      {"key of 31 bytes", sealed, std::string(31, 'k'), "crypto/aes: invalid key size 31"},
      {"key of 64 bytes", sealed, std::string(64, 'k'), "crypto/aes: invalid key size 64"},
      {"empty data", "", key, "ErrCiphertextTooShort"},
      {"11 bytes", sealed.substr(0, 11), key, "ErrCiphertextTooShort"},
      {"tampered tag", bad_tag, key, "cipher: message authentication failed"},
      {"tampered ciphertext", bad_body, key, "cipher: message authentication failed"},
      {"other key", sealed, std::string(32, 'x'), "cipher: message authentication failed"},
      {"key size checked first", "", "short", "crypto/aes: invalid key size 5"},
  };
  for (const auto& c : cases) {
    auto plain = Decrypt(c.sealed, c.key);
    EXPECT_EQ(plain.err().Text(), c.error) << c.name;
  }
}

// From the nonce alone up to one byte short of nonce plus tag: long enough to pass the length
// test, too short to hold a tag.
TEST(AesTest, DataWithoutRoomForATagFailsAuthentication) {
  const std::string key(16, 'k');
  const std::string sealed = Seal("some longer plain text", key);
  // Sizes 12 to 27 leave 0 to 15 bytes behind the nonce.
  for (std::size_t size = 12; size < 28; ++size) {
    auto plain = Decrypt(sealed.substr(0, size), key);
    EXPECT_EQ(plain.err().Text(), "cipher: message authentication failed") << size;
  }
}

}  // namespace
}  // namespace pavlet::aes
