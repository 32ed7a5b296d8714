#include "common/secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace pavlet {
namespace {

bool AllZero(const char* bytes, std::size_t size) {
  return std::all_of(bytes, bytes + size, [](char c) { return c == '\0'; });
}

// What a secret leaves in buffers that stay with the plug-in: the string's own buffer when it is
// wiped, and a moved-from string's inline buffer.
TEST(SecretStringTest, LeavesNoCopyInBuffersThatStay) {
  SecretString held("a long proxy password, longer than any inline buffer");
  const char* heap = held.c_str();
  const std::size_t size = held.size();
  held.Wipe();
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(held.c_str(), heap);  // the same buffer, kept and zeroed
  EXPECT_TRUE(AllZero(heap, size));

  SecretString short_one("pw-123");  // fits the inline buffer
  const char* inline_bytes = short_one.c_str();
  SecretString moved(std::move(short_one));
  EXPECT_EQ(moved, "pw-123");
  EXPECT_TRUE(AllZero(inline_bytes, 6));

  SecretString assigned;
  SecretString source("pw-456");
  const char* source_bytes = source.c_str();
  assigned = std::move(source);
  EXPECT_EQ(assigned, std::string_view("pw-456"));
  EXPECT_TRUE(AllZero(source_bytes, 6));
  EXPECT_EQ(SecretString(assigned), assigned);
}

// A secret read into a plain string is zeroed where it lies when its reader is done: the string
// keeps its length and buffer, every byte zero.
TEST(WipeSecretTest, ZerosThePlainStringItWatches) {
  std::string token = "a registration token longer than an inline buffer";
  const char* bytes = token.data();
  const std::size_t size = token.size();
  {
    WipeAtScopeEnd wipe(token);
    EXPECT_EQ(token[0], 'a');  // still usable within the scope
  }
  EXPECT_EQ(token.data(), bytes);
  EXPECT_EQ(token.size(), size);
  EXPECT_TRUE(AllZero(bytes, size));

  std::string key = "0123456789abcdef";
  WipeSecret(key);
  EXPECT_EQ(key, std::string(16, '\0'));
}

}  // namespace
}  // namespace pavlet
