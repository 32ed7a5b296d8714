/*
 * Checks the encoding of credentials, in which a code point becomes its decimal number followed by
 * "H", first on bare strings and then on proxy records, as a copy and in place.
 */
#include "legacy/credentials.h"

#include <gtest/gtest.h>

namespace pavlet::legacy {
namespace {

// The bytes C3 A9 decode to U+00E9, hence "233H". A malformed sequence gives 65533 (U+FFFD) for
// each of its bytes, so a three-byte surrogate gives it three times.
TEST(CredentialsTest, CodePointsInDecimal) {
  const struct {
    const char* name;
    // A std::string carries its length, so the "nul" case keeps the byte after the zero.
    std::string text;
    const char* encoded;
  } cases[] = {
      {"ascii", "abc", "97H98H99H"},
      {"empty", "", ""},
      {"two-byte", "\xC3\xA9", "233H"},
      {"three-byte", "\xE2\x82\xAC", "8364H"},
      {"four-byte", "\xF0\x9F\x98\x80", "128512H"},
      {"nul", std::string("a\0b", 3), "97H0H98H"},
      {"stray byte",
       "a\xFF"
       "b",
       "97H65533H98H"},
      {"cut-off sequence", "a\xE2\x82", "97H65533H65533H"},
      {"overlong form", "\xC0\x80", "65533H65533H"},
      {"surrogate", "\xED\xA0\x80", "65533H65533H65533H"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "65533H65533H65533H65533H"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeCredentials(c.text), c.encoded) << c.name;
  }
}

TEST(CredentialsTest, EncodedCopyLeavesTheCallersRecord) {
  ProxySetting proxy{"10.0.0.1", 3128, "abc", "d", "http"};
  ProxySetting encoded = EncodedProxyFields(proxy);
  EXPECT_EQ(encoded.UserName, "97H98H99H");
  EXPECT_EQ(encoded.Password, "100H");
  EXPECT_EQ(encoded.IP, "10.0.0.1");
  EXPECT_EQ(proxy.UserName, "abc");
  EXPECT_EQ(proxy.Password, "d");

  EncodeProxyFields(&proxy);
  EXPECT_EQ(proxy.UserName, "97H98H99H");
  EncodeProxyFields(nullptr);
}

}  // namespace
}  // namespace pavlet::legacy
