/*
 * Binds functions from the real zlib and Nettle and calls or compares what comes back, then
 * provokes both failures: a library that does not open and a function it lacks. The libraries must
 * be installed where the tests run.
 */
#include "common/system_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "common/nettle.h"

namespace pavlet {
namespace {

TEST(SystemLibraryTest, BindsEveryFunctionByItsExportedName) {
  decltype(&::zlibVersion) version = nullptr;
  decltype(&::crc32) checksum = nullptr;
  // An Error is true when set; ASSERT stops here before a null pointer could be called.
  ASSERT_FALSE(
      BindSystemLibrary("libz.so.1", {Bind("zlibVersion", version), Bind("crc32", checksum)}));
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version(), ZLIB_VERSION);
  const unsigned char text[] = "123456789";
  // Length 9 leaves out the literal's closing NUL.
  EXPECT_EQ(checksum(0, text, 9), 0xCBF43926u);

  // A header's macro name is bound under the name the library exports.
  EXPECT_STREQ(PAVLET_LIBRARY_NAME(gcm_aes128_set_key), "nettle_gcm_aes128_set_key");
  auto nettle = LoadNettle();
  ASSERT_TRUE(nettle.ok()) << nettle.err().Text();
  auto again = LoadNettle();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(nettle.value(), again.value());
}

TEST(SystemLibraryTest, NamesTheLibraryAndWhatIsMissing) {
  decltype(&::zlibVersion) version = nullptr;
  Error missing = BindSystemLibrary("libpavlet-none.so.0", {Bind("zlibVersion", version)});
  // rfind from position 0 tests a prefix only, as the loader's own reason follows it.
  EXPECT_EQ(missing.Text().rfind("library libpavlet-none.so.0 cannot be loaded: ", 0), 0u)
      << missing.Text();

  Error lacking = BindSystemLibrary(
      "libz.so.1", {Bind("zlibVersion", version), Bind("pavlet_no_such_function", version)});
  EXPECT_EQ(lacking.Text(), "library libz.so.1 has no function pavlet_no_such_function");
}

}  // namespace
}  // namespace pavlet
