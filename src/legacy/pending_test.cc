/*
 * Checks what Pending reports for a prepared set of files: first with every kind of unfinished
 * work present at once, then with no records, and last with a broken move record beside a
 * regeneration record from another machine.
 */
#include "legacy/pending.h"

#include <gtest/gtest.h>

#include "fakes/manager_fixture.h"
#include "legacy/manager.h"

namespace pavlet {
namespace {

// Each kind of unfinished work, read at once; reading changes nothing and runs nothing.
TEST(PendingTest, ReadsWhatEveryCutLeftAndChangesNothing) {
  ManagerFixture f;
  // The working copy holds 77 and the backup an empty ID, the state of a store cut short between
  // the two.
  f.Put("temp/OstrelMobile.ini", LegacyIni("77"));
  f.Put("temp/OstrelMobile.ini.backup", LegacyIni(""));
  f.env->Put(f.MoveSiteFile(), R"({"IsMoveSiteInitiated": true, "MoveToSite": "S9"})");
  // No machine identity is given, so the record counts as this machine's and 42 lands in
  // `regeneration_from`.
  f.env->Put(f.RegenerationFile(),
             R"({"IsRegenerationInitiated": true, "RegeneratedFromDCRegId": "42"})");

  const PendingWork pending = Pending(f.manager());
  ASSERT_TRUE(pending.move.has_value());
  EXPECT_EQ(pending.move->site, "S9");
  ASSERT_TRUE(pending.move->since.has_value());
  EXPECT_EQ(pending.move->since->seconds, f.env->now.seconds);
  EXPECT_FALSE(pending.move_unreadable);
  EXPECT_EQ(pending.unstored_reg_id, 77u);
  EXPECT_EQ(pending.regeneration_from, std::optional<std::uint64_t>(42));
  EXPECT_FALSE(pending.foreign_regeneration.has_value());
  EXPECT_FALSE(pending.regeneration_unreadable);
  EXPECT_TRUE(f.env->effects.empty());
}

TEST(PendingTest, MissingRecordsAreNoneAndBrokenOnesAreNamed) {
  ManagerFixture f;
  const PendingWork none = Pending(f.manager());
  EXPECT_FALSE(none.move || none.move_unreadable || none.regeneration_from ||
               none.foreign_regeneration || none.regeneration_unreadable);
  EXPECT_EQ(none.unstored_reg_id, 0u);

  ManagerFixture broken;
  broken.env->Put(broken.MoveSiteFile(), "{not json");
  // Readable, but its identity is not this machine's, so 42 is not offered for resuming and the
  // record is reported as foreign.
  broken.env->Put(broken.RegenerationFile(),
                  R"({"IsRegenerationInitiated": true, "RegeneratedFromDCRegId": "42", )"
                  R"("MachineIdentity": "another"})");
  const PendingWork pending = Pending(broken.manager());
  EXPECT_FALSE(pending.move.has_value());
  EXPECT_TRUE(pending.move_unreadable);
  EXPECT_FALSE(pending.regeneration_from.has_value());
  ASSERT_TRUE(pending.foreign_regeneration.has_value());
  EXPECT_EQ(pending.foreign_regeneration->machine, "another");
}

}  // namespace
}  // namespace pavlet
