/*
 * Takes one path in a fake environment through the states of the record: missing, under way,
 * written without a machine, finished, failing to be written, and unreadable. The steps share that
 * file, so their order matters.
 */
#include "legacy/regenerate_record.h"

#include <gtest/gtest.h>

#include "fakes/fake_env.h"

namespace pavlet {
namespace {

TEST(RegenerationRecordTest, RoundTripsAndRefusesWhatItCannotRead) {
  FakeEnv env;
  const std::string path = "/state/regenerate.json";
  auto none = ReadRegeneration(env, path);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());

  // The ID is 2^64 - 1, the largest the type holds. A JSON number read as a double would be
  // rounded, so the exact text expected below shows that no digit is lost.
  const Regeneration regeneration{18446744073709551615u, "0123456789abcdef"};
  ASSERT_FALSE(WriteRegeneration(env, path, regeneration));
  EXPECT_EQ(env.Get(path),
            "{\n   \"IsRegenerationInitiated\": true,\n"
            "   \"RegeneratedFromDCRegId\": \"18446744073709551615\",\n"
            "   \"MachineIdentity\": \"0123456789abcdef\"\n}\n");
  auto under_way = ReadRegeneration(env, path);
  ASSERT_TRUE(under_way.ok()) << under_way.err().Text();
  EXPECT_EQ(under_way.value(), regeneration);

  // A record kept before identities were: its machine is not known.
  env.Put(path, R"({"IsRegenerationInitiated": true, "RegeneratedFromDCRegId": "42"})");
  auto older = ReadRegeneration(env, path);
  ASSERT_TRUE(older.ok()) << older.err().Text();
  EXPECT_EQ(older.value(), (Regeneration{42, ""}));

  ASSERT_FALSE(WriteRegeneration(env, path, std::nullopt));
  auto cleared = ReadRegeneration(env, path);
  ASSERT_TRUE(cleared.ok());
  EXPECT_FALSE(cleared.value().has_value());

  // A write that fails names its cause, which reaches the notification.
  env.Fail("write " + path, "write /state/regenerate.json: no space left on device");
  EXPECT_EQ(WriteRegeneration(env, path, std::nullopt).Text(),
            "write /state/regenerate.json: no space left on device");

  // Broken JSON, a flag of the wrong type and an ID that is no number must each be an error.
  // Reading them as none would say that no regeneration is under way.
  for (const char* bad : {"{", R"({"IsRegenerationInitiated": 1})",
                          R"({"IsRegenerationInitiated": true, "RegeneratedFromDCRegId": "x"})"}) {
    env.Put(path, bad);
    EXPECT_FALSE(ReadRegeneration(env, path).ok()) << bad;
  }
}

}  // namespace
}  // namespace pavlet
